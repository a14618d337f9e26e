// Style text put into the forms the layout engine reads.
#include <gtest/gtest.h>

#include <string>

#include "platform/web/drawing/css_rewrite.h"

namespace css_rewrite {

using namespace platform::web;

// Each case pairs a declaration list with what rewriteDeclarations returns: colours become
// rgb()/rgba() with alpha rounded to three places (0.5 is kept as a byte, 128/255 = 0.502),
// shorthand font is split into its six longhands with normal for what is left out, ex becomes em
// at 0.5625 (5ex gives 2.8125em), and an unreadable value drops its declaration so an earlier
// valid one stands.
TEST(CssRewrite, DeclarationsAreReadAsABrowserReadsThem) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"color: hsl(120, 100%, 25%)", "color:rgb(0,128,0);"},
      {"background-color:hsla(240,100%,50%,0.5)", "background-color:rgba(0,0,255,0.502);"},
      {"background-color:#ff0000;background-color:#fffffff", "background-color:rgb(255,0,0);"},
      {"color:red;color:nonsense", "color:rgb(255,0,0);"},
      {"color:DarkOliveGreen", "color:rgb(85,107,47);"},
      {"border-left-color: #abc", "border-left-color:rgb(170,187,204);"},
      {"color: #12345 !important", ""},
      {"color: inherit", "color:inherit;"},
      {"background: hsl(30, 80%, 60%) url(a.png)", "background:rgb(235,153,71) url(a.png);"},
      {"font: .9em/1.2 Arial",
       "font-style:normal;font-variant:normal;font-weight:normal;font-size:.9em;line-height:1.2;font-family:Arial;"},
      {"font: italic bold 12px / 30px 'Times New Roman', serif",
       "font-style:italic;font-variant:normal;font-weight:bold;font-size:12px;line-height:30px;font-family:'Times New "
       "Roman', serif;"},
      {"font: caption", ""},
      {"font-style: oblique", "font-style:italic;"},
      {"background-image: linear-gradient(to right, #f00, rgba(0,0,255,.5))",
       "background-image:url(bwl-gradient:linear-gradient%28to%20right,%20#f00,%20rgba%280,0,255,0.502%29%29);"},
      {"width: 10px; ; junk; height : 5px", "width:10px;height:5px;"},
      {"margin: 5ex 10ex; max-width: 80ex; left: -2ex", "margin:2.8125em 5.625em;max-width:45em;left:-1.125em;"},
      {"font-family: index", "font-family:index;"},
      // A value a browser cannot read leaves the one before it.
      {"display:block;display:bogus;float:left;float:middle", "display:block;float:left;"},
      {"width:100px;width:wide;height:20px;height:-5px", "width:100px;height:20px;"},
      {"margin:-5px auto;padding:-1px;padding:1px 2px 3px 4px 5px;left:-3px;right:nowhere",
       "margin:-5px auto;left:-3px;"},
      {"width:100;font-weight:650;font-weight:heavy;position:sticky;line-height:1.5",
       "width:100;font-weight:650;position:sticky;line-height:1.5;"},
      {"width: calc(100% - 10px); overflow: hidden auto; border-style: solid dotted",
       "width:calc(100% - 10px);overflow:hidden auto;border-style:solid dotted;"},
      {"display: inherit; text-align: -webkit-center; color: currentColor", "display:inherit;text-align:-webkit-center;"},
      // A zero size is kept as the smallest the layout engine does not take for none.
      {"font-size:0;font-size: 0PX", "font-size:1px;font-size:1px;"},
      {"font-size:0.0em;font-size:0%;font-size:.5em;font-size:10px", "font-size:1px;font-size:1px;font-size:.5em;font-size:10px;"},
      {"font: 0/0 a", "font-style:normal;font-variant:normal;font-weight:normal;font-size:1px;line-height:0;font-family:a;"},
  };
  // Streaming the input makes a failure name the case that broke.
  for (const auto& c : cases) EXPECT_EQ(rewriteDeclarations(c.in), c.out) << c.in;
}

TEST(CssRewrite, StyleSheetsKeepTheirSelectorsAndAtRules) {
  // The comment is dropped and its surrounding spaces kept, while the rule and the @media block
  // pass through with only their declarations rewritten.
  EXPECT_EQ(rewriteStyleSheet("a{color:hsl(0,100%,50%)} /* c{} */ @media screen { b { font: 10px serif } }\n"),
            "a{color:rgb(255,0,0);}  @media screen { b {font-style:normal;font-variant:normal;font-weight:normal;"
            "font-size:10px;line-height:normal;font-family:serif;} }\n");
  // Cut short: what is there is kept.
  EXPECT_EQ(rewriteStyleSheet("a{color:red"), "a{color:red");
  // A quoted brace does not end the rule: the string is kept as written and the declaration after
  // it is still rewritten.
  EXPECT_EQ(rewriteStyleSheet("a{content:'}'; color:blue}"), "a{content:'}';color:rgb(0,0,255);}");
}

TEST(CssRewrite, ColoursParseOrAreRefused) {
  // Channels come back as integers 0..255 in red, green, blue, alpha order, alpha included.
  int c[4];
  ASSERT_TRUE(parseCssColor("transparent", c));
  EXPECT_EQ(c[3], 0);
  // A percentage alpha is scaled to a byte: 50% of 255 is 127.5, rounded to 128.
  ASSERT_TRUE(parseCssColor("rgba(10, 20, 30, 50%)", c));
  EXPECT_EQ(c[0], 10);
  EXPECT_EQ(c[3], 128);
  // Four hex digits are read as #rgba with each digit doubled: f is 0xff = 255 and 8 is 0x88 =
  // 136.
  ASSERT_TRUE(parseCssColor("#0f08", c));
  EXPECT_EQ(c[1], 255);
  EXPECT_EQ(c[3], 136);
  // Empty text, a bare #, non-hex digits, too few rgb() arguments, a non-numeric hue, an unknown
  // name and an unclosed parenthesis are each refused.
  for (const char* bad : {"", "#", "#ggg", "rgb(1,2)", "hsl(x,1%,1%)", "notacolour", "rgb(1,2,3"})
    EXPECT_FALSE(parseCssColor(bad, c)) << bad;
}

}  // namespace css_rewrite
