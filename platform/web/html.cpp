#include "platform/web/html.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/foundation/strings.h"

namespace platform::web {
namespace {

// Characters a page may not produce come out as U+FFFD.
void appendChar(std::string& out, uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  platform::appendUtf8(out, cp);
}

struct Named {
  const char* name;
  uint32_t cp;
};
constexpr Named kNamed[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},     {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013},  {"laquo", 0xAB},   {"raquo", 0xBB},   {"middot", 0xB7},
    {"bull", 0x2022},  {"lsquo", 0x2018},  {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
    {"euro", 0x20AC},  {"pound", 0xA3},    {"yen", 0xA5},     {"times", 0xD7},   {"deg", 0xB0},
};

bool isVoid(std::string_view tag) {
  static constexpr const char* kVoid[] = {"area", "base", "br",    "col",   "embed", "hr",  "img",
                                          "input", "link", "meta", "param", "source", "track", "wbr"};
  return std::any_of(std::begin(kVoid), std::end(kVoid), [&](const char* v) { return tag == v; });
}

bool isHeadOnly(std::string_view tag) {
  return tag == "title" || tag == "meta" || tag == "link" || tag == "base" || tag == "style";
}

// Start tags that close an open <p>.
bool closesParagraph(std::string_view tag) {
  static constexpr const char* kBlocks[] = {"p",  "div", "ul", "ol", "table", "h1", "h2", "h3", "h4",  "h5",
                                            "h6", "pre", "form", "blockquote", "hr", "dl", "section", "header", "footer"};
  return std::any_of(std::begin(kBlocks), std::end(kBlocks), [&](const char* v) { return tag == v; });
}

bool isNameChar(char c) {
  return c && !std::isspace(static_cast<unsigned char>(c)) && c != '/' && c != '>' && c != '=';
}

}  // namespace

std::string decodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const size_t start = i + 1;
    if (start < s.size() && s[start] == '#') {
      size_t j = start + 1;
      const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      const size_t digits = j;
      uint64_t cp = 0;
      while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j])) : std::isdigit(static_cast<unsigned char>(s[j])))) {
        if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + (std::isdigit(static_cast<unsigned char>(s[j])) ? s[j] - '0' : (std::tolower(s[j]) - 'a' + 10));
        ++j;
      }
      if (j == digits) {
        out += s[i++];
        continue;
      }
      if (j < s.size() && s[j] == ';') ++j;
      appendChar(out, cp > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(cp));
      i = j;
      continue;
    }
    size_t j = start;
    while (j < s.size() && j - start < 10 && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
    const std::string_view name = s.substr(start, j - start);
    const bool terminated = j < s.size() && s[j] == ';';
    bool done = false;
    for (const Named& n : kNamed) {
      if (name != n.name) continue;
      // Without ';' only the four oldest names count.
      if (!terminated && !(name == "amp" || name == "lt" || name == "gt" || name == "quot")) break;
      appendChar(out, n.cp);
      i = terminated ? j + 1 : j;
      done = true;
      break;
    }
    if (!done) out += s[i++];
  }
  return out;
}

void tokenizeHtml(std::string_view html, const std::function<void(HtmlToken&&)>& sink) {
  size_t i = 0;
  std::string text;
  size_t textStart = 0;
  // Lines are counted as the tokens move forward (their starts only grow).
  size_t countedTo = 0, line = 1;
  auto lineAt = [&](size_t at) {
    at = std::min(at, html.size());
    if (at > countedTo) {
      line += static_cast<size_t>(std::count(html.begin() + countedTo, html.begin() + at, '\n'));
      countedTo = at;
    }
    return line;
  };
  auto flushText = [&] {
    if (text.empty()) return;
    HtmlToken t;
    t.kind = HtmlToken::Kind::Text;
    t.line = lineAt(textStart);
    t.text = decodeEntities(text);
    text.clear();
    sink(std::move(t));
  };
  while (i < html.size()) {
    const char c = html[i];
    if (c != '<' || i + 1 >= html.size()) {
      if (text.empty()) textStart = i;
      text += c;
      ++i;
      continue;
    }
    const char n = html[i + 1];
    if (html.compare(i, 4, "<!--") == 0) {
      flushText();
      size_t end = html.find("-->", i + 4);
      HtmlToken t;
      t.kind = HtmlToken::Kind::Comment;
      t.line = lineAt(i);
      t.text = std::string(html.substr(i + 4, end == std::string_view::npos ? std::string_view::npos : end - i - 4));
      sink(std::move(t));
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (n == '!' || n == '?') {
      flushText();
      size_t end = html.find('>', i);
      HtmlToken t;
      t.kind = HtmlToken::Kind::Doctype;
      t.line = lineAt(i);
      t.text = std::string(html.substr(i + 2, end == std::string_view::npos ? std::string_view::npos : end - i - 2));
      sink(std::move(t));
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    const bool endTag = n == '/';
    size_t j = i + (endTag ? 2 : 1);
    if (j >= html.size() || !std::isalpha(static_cast<unsigned char>(html[j]))) {
      if (endTag) {
        // "</>" or "</ junk>": dropped as a bogus comment.
        size_t end = html.find('>', i);
        i = end == std::string_view::npos ? html.size() : end + 1;
        continue;
      }
      if (text.empty()) textStart = i;
      text += c;
      ++i;
      continue;
    }
    flushText();
    HtmlToken t;
    t.kind = endTag ? HtmlToken::Kind::EndTag : HtmlToken::Kind::StartTag;
    t.line = lineAt(i);
    while (j < html.size() && isNameChar(html[j])) t.name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[j++])));
    // Attributes.
    for (;;) {
      while (j < html.size() && (std::isspace(static_cast<unsigned char>(html[j])) || html[j] == '/')) {
        if (html[j] == '/' && j + 1 < html.size() && html[j + 1] == '>') t.selfClosing = true;
        ++j;
      }
      if (j >= html.size() || html[j] == '>') break;
      const size_t attributeStart = j;
      std::string name;
      while (j < html.size() && (isNameChar(html[j]) || (name.empty() && html[j] == '='))) name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[j++])));
      while (j < html.size() && std::isspace(static_cast<unsigned char>(html[j]))) ++j;
      std::string value;
      if (j < html.size() && html[j] == '=') {
        ++j;
        while (j < html.size() && std::isspace(static_cast<unsigned char>(html[j]))) ++j;
        if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
          const char q = html[j++];
          const size_t end = html.find(q, j);
          value = std::string(html.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j));
          j = end == std::string_view::npos ? html.size() : end + 1;
        } else {
          while (j < html.size() && !std::isspace(static_cast<unsigned char>(html[j])) && html[j] != '>') value += html[j++];
        }
      }
      if (name.empty()) {
        // A byte that starts nothing (a NUL, say): skip it, or the tag never ends.
        if (j == attributeStart) ++j;
        continue;
      }
      const bool seen = std::any_of(t.attributes.begin(), t.attributes.end(), [&](const auto& a) { return a.first == name; });
      if (!seen && !endTag) t.attributes.emplace_back(std::move(name), decodeEntities(value));
    }
    i = j < html.size() ? j + 1 : html.size();
    const std::string name = t.name;
    const bool raw = !endTag && (name == "script" || name == "style" || name == "textarea" || name == "title");
    const bool selfClosed = t.selfClosing;
    sink(std::move(t));
    if (raw && !selfClosed) {
      // Everything up to the matching end tag, whatever it looks like.
      size_t end = i;
      for (;;) {
        end = html.find("</", end);
        if (end == std::string_view::npos) break;
        if (end + 2 + name.size() <= html.size() &&
            equalsIgnoringAsciiCase(html.substr(end + 2, name.size()), name) &&
            (end + 2 + name.size() == html.size() || !isNameChar(html[end + 2 + name.size()])))
          break;
        end += 2;
      }
      const std::string_view body = html.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
      if (!body.empty()) {
        HtmlToken content;
        content.kind = HtmlToken::Kind::Text;
        content.line = lineAt(i);
        content.text = (name == "script" || name == "style") ? std::string(body) : decodeEntities(body);
        sink(std::move(content));
      }
      HtmlToken close;
      close.kind = HtmlToken::Kind::EndTag;
      close.name = name;
      sink(std::move(close));
      if (end == std::string_view::npos) {
        i = html.size();
      } else {
        const size_t gt = html.find('>', end);
        i = gt == std::string_view::npos ? html.size() : gt + 1;
      }
    }
  }
  flushText();
}

HtmlNode::~HtmlNode() {
  // Children are taken apart iteratively: a deep tree must not exhaust the stack.
  std::vector<std::unique_ptr<HtmlNode>> pending;
  for (auto& c : children) pending.push_back(std::move(c));
  while (!pending.empty()) {
    std::unique_ptr<HtmlNode> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->children) pending.push_back(std::move(c));
    n->children.clear();
  }
}

std::optional<std::string> HtmlNode::attribute(std::string_view name) const {
  for (const auto& [k, v] : attributes)
    if (k == name) return v;
  return std::nullopt;
}

std::string HtmlNode::textContent() const {
  if (kind == Kind::Text) return text;
  std::string out;
  for (const auto& c : children)
    if (c->kind != Kind::Comment) out += c->textContent();
  return out;
}

std::vector<const HtmlNode*> HtmlNode::elementsByTag(std::string_view tag) const {
  std::vector<const HtmlNode*> out;
  std::function<void(const HtmlNode&)> walk = [&](const HtmlNode& n) {
    for (const auto& c : n.children) {
      if (c->kind != Kind::Element) continue;
      if (tag == "*" || c->name == tag) out.push_back(c.get());
      walk(*c);
    }
  };
  walk(*this);
  return out;
}

std::string HtmlDocument::title() const {
  for (const HtmlNode* t : root->elementsByTag("title")) return std::string(trimBlanks(t->textContent()));
  return "";
}

HtmlDocument parseHtml(std::string_view html, size_t maxNodes) {
  HtmlDocument doc;
  doc.maxNodes = maxNodes;
  doc.root = std::make_unique<HtmlNode>();
  doc.root->name = "html";
  std::vector<HtmlNode*> open{doc.root.get()};
  auto make = [&doc](HtmlNode* parent, HtmlNode::Kind kind) {
    ++doc.nodes;
    auto node = std::make_unique<HtmlNode>();
    node->kind = kind;
    node->parent = parent;
    HtmlNode* raw = node.get();
    parent->children.push_back(std::move(node));
    return raw;
  };
  auto ensureHead = [&] {
    if (!doc.head) {
      doc.head = make(doc.root.get(), HtmlNode::Kind::Element);
      doc.head->name = "head";
    }
    return doc.head;
  };
  auto ensureBody = [&] {
    if (!doc.body) {
      ensureHead();
      doc.body = make(doc.root.get(), HtmlNode::Kind::Element);
      doc.body->name = "body";
    }
    // Leave the head (and the root) for the body.
    if (open.size() == 1 || (open.size() >= 2 && open[1] == doc.head)) open.assign({doc.root.get(), doc.body});
    return doc.body;
  };
  auto popTo = [&](std::string_view name, std::initializer_list<std::string_view> stopAt) {
    for (size_t k = open.size(); k-- > 1;) {
      if (open[k]->name == name) {
        open.resize(k);
        return true;
      }
      for (auto s : stopAt)
        if (open[k]->name == s) return false;
    }
    return false;
  };
  tokenizeHtml(html, [&](HtmlToken&& t) {
    // Past the cap the rest is read but nothing more is made.
    if (doc.tooMany()) return;
    switch (t.kind) {
      case HtmlToken::Kind::Doctype:
        return;
      case HtmlToken::Kind::Comment: {
        HtmlNode* n = make(open.back(), HtmlNode::Kind::Comment);
        n->line = t.line;
        n->text = std::move(t.text);
        return;
      }
      case HtmlToken::Kind::Text: {
        const bool blank = trimBlanks(t.text).empty();
        HtmlNode* parent = open.back();
        if (parent == doc.root.get() || parent == doc.head) {
          if (blank) return;
          parent = ensureBody();
        }
        if (!parent->children.empty() && parent->children.back()->kind == HtmlNode::Kind::Text) {
          parent->children.back()->text += t.text;
          return;
        }
        HtmlNode* n = make(parent, HtmlNode::Kind::Text);
        n->line = t.line;
        n->text = std::move(t.text);
        return;
      }
      case HtmlToken::Kind::StartTag: {
        const std::string& name = t.name;
        if (name == "html") {
          for (auto& a : t.attributes)
            if (!doc.root->attribute(a.first)) doc.root->attributes.push_back(a);
          return;
        }
        if (name == "head") {
          if (!doc.head && !doc.body) open.push_back(ensureHead());
          return;
        }
        if (name == "body") {
          const bool fresh = !doc.body;
          HtmlNode* body = ensureBody();
          for (auto& a : t.attributes)
            if (!body->attribute(a.first)) body->attributes.push_back(a);
          (void)fresh;
          return;
        }
        HtmlNode* parent = open.back();
        const bool inHeadPhase = !doc.body && (parent == doc.root.get() || parent == doc.head);
        if (inHeadPhase && (isHeadOnly(name) || name == "script")) {
          parent = ensureHead();
        } else if (parent == doc.root.get() || parent == doc.head) {
          parent = ensureBody();
        }
        if (closesParagraph(name)) {
          if (popTo("p", {"div", "td", "th", "li", "body", "table"})) parent = open.back();
        }
        if (name == "li") {
          if (popTo("li", {"ul", "ol", "body"})) parent = open.back();
        } else if (name == "td" || name == "th") {
          if (popTo("td", {"tr", "table", "body"}) || popTo("th", {"tr", "table", "body"})) parent = open.back();
        } else if (name == "tr") {
          if (popTo("tr", {"table", "body"})) parent = open.back();
        } else if (name == "option") {
          if (popTo("option", {"select", "body"})) parent = open.back();
        }
        // Deeper than the cap: attach beside the deepest allowed element.
        if (open.size() > static_cast<size_t>(kMaxHtmlDepth)) {
          parent = open[kMaxHtmlDepth - 1];
          doc.tooDeep = true;
        }
        HtmlNode* n = make(parent, HtmlNode::Kind::Element);
        n->line = t.line;
        n->name = name;
        n->attributes = std::move(t.attributes);
        if (!isVoid(name) && !t.selfClosing && open.size() <= static_cast<size_t>(kMaxHtmlDepth)) open.push_back(n);
        return;
      }
      case HtmlToken::Kind::EndTag: {
        if (t.name == "html" || t.name == "body" || t.name == "head") {
          if (t.name == "head" && open.size() >= 2 && open.back() == doc.head) open.pop_back();
          return;
        }
        popTo(t.name, {});
        return;
      }
    }
  });
  ensureHead();
  if (!doc.body) {
    doc.body = make(doc.root.get(), HtmlNode::Kind::Element);
    doc.body->name = "body";
  }
  return doc;
}

namespace {

std::string escapeText(std::string_view s, bool attribute) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      default: out += c;
    }
  }
  return out;
}

void serializeInto(const HtmlNode& n, std::string& out, int depth) {
  if (n.kind == HtmlNode::Kind::Text) {
    const bool raw = n.parent && (n.parent->name == "script" || n.parent->name == "style");
    out += raw ? n.text : escapeText(n.text, false);
    return;
  }
  if (n.kind == HtmlNode::Kind::Comment) {
    out += "<!--" + n.text + "-->";
    return;
  }
  out += "<" + n.name;
  for (const auto& [k, v] : n.attributes) out += " " + k + "=\"" + escapeText(v, true) + "\"";
  out += ">";
  if (isVoid(n.name)) return;
  if (depth < kMaxHtmlDepth + 1)
    for (const auto& c : n.children) serializeInto(*c, out, depth + 1);
  out += "</" + n.name + ">";
}

}  // namespace

std::string serializeHtml(const HtmlNode& node) {
  std::string out;
  serializeInto(node, out, 0);
  return out;
}

}  // namespace platform::web
