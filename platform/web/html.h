#pragma once
// A forgiving HTML reader: a tokenizer and a tree builder good enough for the
// pages the web view loads (ad pages, script pages, offline pages). Input is
// untrusted: anything is accepted, nesting is capped.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/limits.h"

namespace platform::web {

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct HtmlToken {
  enum class Kind { StartTag, EndTag, Text, Comment, Doctype };
  Kind kind = Kind::Text;
  std::string name;  // lower case, for tags
  Attributes attributes;  // names in lower case, values with entities decoded
  std::string text;  // decoded text; raw for script and style
  bool selfClosing = false;
  // The source line (from 1) the token starts on; for the contents of script
  // and style, the line they start on.
  size_t line = 1;
};

// Character references (&amp; &#38; &#x26; and common names) decoded; unknown
// ones are left as written.
std::string decodeEntities(std::string_view text);

// Reads `html` token by token. The contents of script, style, textarea and
// title come as one Text token (script and style not decoded).
void tokenizeHtml(std::string_view html, const std::function<void(HtmlToken&&)>& sink);

struct HtmlNode {
  enum class Kind { Element, Text, Comment };
  Kind kind = Kind::Element;
  std::string name;  // tag name in lower case
  Attributes attributes;
  std::string text;  // Text and Comment nodes
  size_t line = 0;  // where it starts in the source (0: made by script)
  std::vector<std::unique_ptr<HtmlNode>> children;
  HtmlNode* parent = nullptr;

  std::optional<std::string> attribute(std::string_view name) const;
  // Text of the node and everything under it.
  std::string textContent() const;
  // Elements under this node named `tag` ("*" for all), in document order.
  std::vector<const HtmlNode*> elementsByTag(std::string_view tag) const;
  ~HtmlNode();
};

struct HtmlDocument {
  std::unique_ptr<HtmlNode> root;  // <html>, always with a head and a body
  HtmlNode* head = nullptr;
  HtmlNode* body = nullptr;
  // Nodes made (past `maxNodes` the rest of the source is dropped), and
  // whether elements were nested past kMaxHtmlDepth (and attached higher up).
  size_t nodes = 0;
  bool tooDeep = false;
  // No DOCTYPE, or one of the old ones that asks a browser for its quirks.
  bool quirks = true;
  bool tooMany() const { return nodes > maxNodes; }
  size_t maxNodes = static_cast<size_t>(-1);
  std::string title() const;
};

// Whether a page whose DOCTYPE reads `declaration` (what follows "<!") is laid
// out in quirks mode, as a browser decides it.
bool quirksDoctype(std::string_view declaration);

// Stops making nodes once it has made more than `maxNodes`.
HtmlDocument parseHtml(std::string_view html, size_t maxNodes = static_cast<size_t>(-1));

// The node and its children as HTML text.
std::string serializeHtml(const HtmlNode& node);

}  // namespace platform::web
