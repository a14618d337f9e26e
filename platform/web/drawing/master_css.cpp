// The default style of HTML elements for the page painter.
namespace platform::web {

// Declared extern because a namespace-scope const would otherwise have internal linkage and could
// not be named elsewhere. The em margins of headings, paragraphs and lists must equal the defaults
// quirkyMargin compares against, or quirks-mode pages keep margins they should lose at the top and
// bottom of body and cells. The thead, tbody and tfoot display values are what RowGroupElement
// maps to a row group and TableElement orders by. br as a block is what BreakElement builds on.
// pre and code name only monospace, which exactSize sets at 13 px.
extern const char* const kMasterCss = R"CSS(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, section, article, nav, aside, figure,
figcaption, main { display: block; }
head, script, style, title, meta, link, base, template, noscript { display: none; }
html { }
body { display: block; margin: 8px; font-size: 16px; color: black; line-height: normal; }
p { margin-top: 1em; margin-bottom: 1em; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: .83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: .67em; margin: 2.33em 0; font-weight: bold; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: .83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: .83em; }
sup { vertical-align: super; font-size: .83em; }
a:link, a:visited { color: #0000ee; text-decoration: underline; }
center { text-align: center; }
pre, code, tt, kbd, samp { font-family: monospace; }
pre { white-space: pre; margin: 1em 0; }
blockquote { margin: 1em 40px; }
dl { margin: 1em 0; }
dd { margin-left: 40px; }
ul, ol, menu, dir { margin: 1em 0; padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
li { display: list-item; }
ul ul, ol ul { list-style-type: circle; }
ul ul, ul ol, ol ul, ol ol { margin-top: 0; margin-bottom: 0; }
hr { border-style: solid; border-width: 1px; border-color: #9a9a9a #eeeeee #eeeeee #9a9a9a; margin: .5em auto; height: 0; }
img { display: inline-block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
col, colgroup { display: none; }
input, button, select, textarea { display: inline-block; font-family: Arial; font-size: 13.3333px; font-weight: normal;
  font-style: normal; line-height: normal; color: black; letter-spacing: normal; word-spacing: normal; text-align: left;
  text-indent: 0; text-transform: none; white-space: pre; }
input { border: 1px solid #767676; border-radius: 2px; padding: 2px 4px; background-color: white; width: 169px; overflow: hidden; }
input[type=button], input[type=submit], input[type=reset], button { border: 1px solid #767676; border-radius: 2px;
  padding: 2px 7px; background-color: #efefef; width: auto; text-align: center; overflow: visible; }
input[type=checkbox], input[type=radio] { width: 11px; height: 11px; padding: 0; margin: 3px 3px 3px 4px; }
input[type=radio] { border-radius: 7px; }
input[type=hidden] { display: none; }
input[type=image] { border: none; padding: 0; width: auto; }
select { border: 1px solid #767676; border-radius: 2px; padding: 1px 2px; background-color: white; }
textarea { border: 1px solid #767676; padding: 2px; background-color: white; width: 181px; height: 30px; white-space: pre-wrap;
  overflow: hidden; font-family: monospace; }
br { display: block; }
iframe { display: inline-block; width: 300px; height: 150px; }
)CSS";

// Added for pages in quirks mode.
extern const char* const kQuirksCss = R"CSS(
table { white-space: normal; line-height: normal; font-weight: normal; font-size: medium; font-style: normal;
  text-align: left; }
)CSS";

}  // namespace platform::web
