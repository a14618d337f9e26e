/*
 * Tests the HTML parser, its entity decoder and serializer, and URL resolution against hand-picked
 * inputs. Entity decoding is checked both on raw strings and through attribute values of a parsed
 * document. Tree-building cases feed sloppy or truncated markup and check the resulting head, body
 * and element counts. Resolution cases pair a base and a reference with the expected absolute URL.
 * The doctype cases check the document's quirks flag for each page.
 */
#include "platform/web/html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/url.h"

namespace {

using namespace platform::web;

// A named reference with no semicolon before a space stays literal, while "&amp" at the very end
// decodes. Zero, surrogate, out-of-range and overflowing numeric references all give the same
// replacement bytes, and "&#;" with no digits is kept as written.
TEST(Html, EntitiesInTextAndAttributes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&larr;&hearts;&apos;&thetasym;&Omega;", "\u2190\u2665'\u03d1\u03a9"}, {"&larr x", "&larr x"},
      {"a &amp; b", "a & b"},        {"&lt;p&gt;", "<p>"},           {"&#65;&#x42;&#X43;", "ABC"},
      {"&quot;x&quot;", "\"x\""},    {"&nbsp;", "\xC2\xA0"},          {"&unknown; &", "&unknown; &"},
      {"&amp", "&"},                 {"&#0;", "\xEF\xBF\xBD"},        {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},  {"&#99999999999999999;", "\xEF\xBF\xBD"}, {"&#;", "&#;"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeEntities(c.in), c.out) << c.in;

  // Both quote styles are decoded, so the href's "&amp;" becomes a bare "&" and "&#39;" becomes an
  // apostrophe.
  const auto doc = parseHtml("<a href=\"/x?a=1&amp;b=2\" title='it&#39;s'>t</a>");
  const auto* a = doc.body->elementsByTag("a").at(0);
  EXPECT_EQ(a->attribute("href"), "/x?a=1&b=2");
  EXPECT_EQ(a->attribute("title"), "it's");
}

TEST(Html, TreeBuildingForgivesSloppyPages) {
  // The script holds "<" and "</div>" inside a string literal, and the test expects them kept as
  // raw text. The p, li, td and tr tags are never closed, so the parser must close them itself.
  // The stray "</span>" must not stop "tail" from being parsed.
  const auto doc = parseHtml(
      "<!DOCTYPE html><title>T &amp; U</title><script>if (a < b && c) x = '</div>';</script>"
      "<p>one<p>two<div id=d>in<br>div</div><ul><li>a<li>b</ul><table><tr><td>1<td>2<tr><td>3</table>"
      "</span>tail");
  EXPECT_EQ(doc.title(), "T & U");
  ASSERT_EQ(doc.head->elementsByTag("script").size(), 1u);
  EXPECT_EQ(doc.head->elementsByTag("script")[0]->textContent(), "if (a < b && c) x = '</div>';");
  EXPECT_EQ(doc.body->elementsByTag("p").size(), 2u);
  EXPECT_EQ(doc.body->elementsByTag("li").size(), 2u);
  // Three cells split over two rows, because the second "<tr>" closes the first row.
  EXPECT_EQ(doc.body->elementsByTag("td").size(), 3u);
  EXPECT_EQ(doc.body->elementsByTag("tr").size(), 2u);
  // The br contributes no text, so the div's text is "in" and "div" joined.
  EXPECT_EQ(doc.body->elementsByTag("div")[0]->textContent(), "indiv");
  // Serializing writes out the closing tags the source left out.
  EXPECT_EQ(serializeHtml(*doc.body->elementsByTag("ul")[0]), "<ul><li>a</li><li>b</li></ul>");
}

TEST(Html, UnfinishedAndHostileInput) {
  // Inputs cut off mid-tag, plus embedded NUL and high bytes; each needs only to produce a body.
  for (const std::string& in : std::vector<std::string>{"<", "<a", "<a href=", "<a href=\"x", "<script>never closed", "<!--", "</", "<<<>>>",
                               "<title>", "&#", "<p/><br/>", std::string("\0\xff\xfe", 3), std::string("<D\0U", 4),
                                                        std::string("<a \0 b=1\x01>x", 12)}) {
    const auto doc = parseHtml(in);
    ASSERT_TRUE(doc.body) << in;
  }
  // Nesting far past the cap neither overflows the stack nor loses content.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "bottom";
  const auto doc = parseHtml(deep);
  // The text must still reach the body, whatever happens to the nesting.
  EXPECT_EQ(doc.body->textContent(), "bottom");
  EXPECT_FALSE(serializeHtml(*doc.root).empty());
}

TEST(Url, ResolvesReferencesAndKeepsCustomSchemes) {
  struct Case {
    const char* base;
    const char* ref;
    const char* out;
  } cases[] = {
      {"http://h.test/a/b/c.html?q#f", "d.js", "http://h.test/a/b/d.js"},
      {"http://h.test/a/b/c.html", "../x", "http://h.test/a/x"},
      {"http://h.test/a/b/c.html", "./", "http://h.test/a/b/"},
      {"http://h.test/a/b/c.html", "/root?x=1#y", "http://h.test/root?x=1#y"},
      {"http://h.test/a/b/c.html", "//other.test/p", "http://other.test/p"},
      {"http://h.test/a/b/c.html?q", "?z", "http://h.test/a/b/c.html?z"},
      {"http://h.test/a/b/c.html?q#f", "#g", "http://h.test/a/b/c.html?q#g"},
      {"http://h.test", "x", "http://h.test/x"},
      {"http://h.test/a", "kMsg://Cmd/Open?URL=X", "kMsg://Cmd/Open?URL=X"},
      {"about:blank", "page.html", "page.html"},
      {"http://h.test/a/b", "../../../../x", "http://h.test/x"},
  };
  // A reference climbing past the root stops at "/". An unknown scheme is returned unchanged. An
  // about:blank base leaves a relative reference unresolved.
  for (const auto& c : cases) EXPECT_EQ(resolveURL(c.base, c.ref), c.out) << c.base << " + " << c.ref;
  EXPECT_EQ(urlScheme("kMsg://x"), "kMsg");
  // A colon after a slash is not a scheme separator, so the result is empty.
  EXPECT_EQ(urlScheme("/path:x"), "");
}

// The DOCTYPE decides the layout mode as a browser decides it: none, a wrong
// name or an old public identifier asks for quirks; the 4.01 loose ones only
// when their address is left out.
TEST(Html, DoctypeChoosesQuirksOrStandards) {
  struct Case {
    const char* page;
    bool quirks;
  } cases[] = {
      {"<html><body>x", true},
      {"<!DOCTYPE html><p>x", false},
      {"<!doctype HTML>", false},
      {"<!DOCTYPE svg><p>x", true},
      {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", false},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", true},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
       false},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", false},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", true},
      {"<!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.0 Transitional//EN' 'x'>", false},
      {"<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">", true},
      {"<?xml version=\"1.0\"?><!DOCTYPE html><p>x", false},
      {"<!-- note --><!DOCTYPE html><p>x", false},
      {"<p>x</p><!DOCTYPE html>", true},
      {"<!DOCTYPE", true},
      {"<!DOCTYPE html PUBLIC \"unterminated", false},
  };
  // A doctype after content, or one cut short, gives quirks. A leading comment or XML declaration
  // does not.
  for (const Case& c : cases) EXPECT_EQ(parseHtml(c.page).quirks, c.quirks) << c.page;
}

}  // namespace
