// The XML document object the exchange works with: load from cp1251 text, a
// stream or a file; walk and change the tree through TXMLNode; save as
// windows-1251 with CR LF line ends; transform a node with a style sheet.
// Text in and out is cp1251. Loading never fetches anything from outside the
// document, and setting a node's text never parses markup.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/errors.h"

namespace rtl {
class TStream;
}

namespace xml {

// Larger input is refused before it is parsed.
inline constexpr int64_t kMaxInputBytes = int64_t{64} * 1024 * 1024;

// Document options.
inline constexpr unsigned doNodeAutoCreate = 1;  // a missing child asked for by name is created empty
inline constexpr unsigned doNodeAutoIndent = 2;  // save indents the elements

class TXMLDocument;

// A node of a loaded document; valid while the document stays active. A
// default-constructed node is the null node.
class TXMLNode {
 public:
  TXMLNode() = default;

  bool IsNull() const { return node_ == nullptr; }
  // The element's name, or "#text", "#cdata-section", "#comment".
  std::string NodeName() const;
  // An element's text is the text of everything inside it.
  std::string Text() const;
  // Replaces an element's content by one text node (or a text or CDATA
  // node's own text). Markup characters stay text; C0 control characters
  // other than TAB, LF and CR have no XML form and raise EXmlError.
  void SetText(std::string_view text);

  // Every child node, elements and text alike, in document order.
  int ChildCount() const;
  TXMLNode Child(int index) const;
  // The first child element of this name. A missing one is created when the
  // document has doNodeAutoCreate, else raises EXmlError 'Node "name" not found'.
  TXMLNode Child(std::string_view name) const;
  // The first child element of this name, or the null node.
  TXMLNode FindChild(std::string_view name) const;
  // The text of the child element of this name; nothing when it is absent.
  std::optional<std::string> ChildValue(std::string_view name) const;

  // Appends a new element; an invalid element name raises EXmlError.
  TXMLNode AddChild(std::string_view name);
  // Appends a node made by TXMLDocument::CreateCDATA of the same document.
  void AppendChild(TXMLNode child);

  // Transforms this node (as the root of a document) with the style sheet
  // whose root is style; the result follows the sheet's xsl:output in
  // cp1251, any declaration naming windows-1251.
  std::string TransformNode(const TXMLNode& style) const;

  xmlNodePtr Raw() const { return node_; }

 private:
  friend class TXMLDocument;
  TXMLNode(TXMLDocument* owner, xmlNodePtr node) : owner_(owner), node_(node) {}
  void RequireNode() const;

  TXMLDocument* owner_ = nullptr;
  xmlNodePtr node_ = nullptr;
};

class TXMLDocument {
 public:
  explicit TXMLDocument(unsigned options = doNodeAutoCreate);
  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  unsigned Options() const { return options_; }

  // Text is cp1251 whatever its declaration says.
  void LoadFromXML(std::string_view text);
  // Bytes follow their byte order mark or declaration; without either they
  // are UTF-8 when valid, else windows-1251. The stream is read from its start.
  void LoadFromStream(rtl::TStream& stream);
  // A path as the system names files (Windows form allowed).
  void LoadFromFile(std::string_view file_name);

  // The declaration <?xml version="1.0" encoding="windows-1251"?>, then the
  // document, every line ending in CR LF.
  std::string SaveToXML() const;
  // Writes SaveToXML() at the stream's position.
  void SaveToStream(rtl::TStream& stream) const;

  bool Active() const { return doc_ != nullptr; }
  // Setting inactive frees the tree; its nodes become invalid.
  void SetActive(bool active);

  // Raises EXmlError when the document has no root element.
  TXMLNode DocumentElement();
  // A CDATA section not yet in the tree; AppendChild places it.
  TXMLNode CreateCDATA(std::string_view text);

 private:
  friend class TXMLNode;
  void Load(std::string_view bytes, int extra_options);
  void Close();
  xmlDocPtr RequireDoc() const;

  unsigned options_;
  xmlDocPtr doc_ = nullptr;
  // Nodes created for the tree and not placed in it yet.
  std::vector<xmlNodePtr> unplaced_;
};

}  // namespace xml
