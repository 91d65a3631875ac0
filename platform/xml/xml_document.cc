/*
 * Wraps a libxml2 document in TXMLDocument and lends out TXMLNode handles that point into its tree
 * and back to the owning document. Text crosses the boundary in cp1251: setters convert to UTF-8
 * before touching the tree and getters convert back. Loading picks the encoding, parses under an
 * ErrorScope and strips layout whitespace; saving first checks what windows-1251 can write, then
 * saves through the registered handler and turns LF into CR LF. Nodes from CreateCDATA wait in the
 * document's unplaced_ list until AppendChild places them, and every node call goes through the
 * owner's RequireDoc.
 */
#include "platform/xml/xml_document.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <memory>

#include "platform/paths/paths.h"
#include "platform/rtl/format.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "platform/xml/encoding.h"

namespace xml {
namespace {

// No network, entities expanded in place (so every external one meets the
// refusing loader), no DTD loading and no XML_PARSE_HUGE: libxml2's own
// depth limit of 256 and its entity amplification guard stay in force.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOENT;

// The pointer borrows s's bytes and is valid only while s lives unchanged.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Null from libxml2 becomes an empty string; anything else is converted from UTF-8, with "?" for a
// character cp1251 lacks.
std::string FromXmlChars(const xmlChar* s) {
  return s == nullptr ? std::string() : Utf8ToCp1251(reinterpret_cast<const char*>(s));
}

// A C0 control character other than TAB, LF and CR has no form in XML 1.0:
// libxml2 would write it raw and the saved document would not parse again.
void CheckXmlChars(std::string_view text) {
  // Setters get the same size cap as loads, so one text cannot exceed what a load would accept.
  if (static_cast<int64_t>(text.size()) > kMaxInputBytes)
    throw EXmlError(rtl::Format("XML text exceeds %d bytes", {kMaxInputBytes}));
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Example: "a\x01b" stops at byte 1 and raises "Character #1 is not allowed in XML text".
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
      throw EXmlError(rtl::Format("Character #%d is not allowed in XML text", {static_cast<int>(b)}));
  }
}

// True only for a text node made wholly of spaces, tabs, CR and LF; null or empty content also
// counts as blank.
bool IsBlankText(xmlNodePtr node) {
  if (node->type != XML_TEXT_NODE) return false;
  for (const xmlChar* p = node->content; p && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
  return true;
}

bool HasElementChild(xmlNodePtr node) {
  for (xmlNodePtr c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return true;
  return false;
}

// Whitespace between elements is layout, not content: drop it so children
// by index are the elements and indentation on save starts from scratch.
// Walks without recursion; the parser has bounded the depth anyway.
void DropLayoutWhitespace(xmlNodePtr root) {
  // Pre-order walk: descend into an element's children, otherwise climb until some node has a next
  // sibling; stopping at root keeps the walk from reaching root's own siblings.
  xmlNodePtr node = root;
  while (node != nullptr) {
    // Only an element with an element child loses blank text, so <a> </a> keeps its space as
    // content.
    if (node->type == XML_ELEMENT_NODE && HasElementChild(node)) {
      for (xmlNodePtr c = node->children; c != nullptr;) {
        // next is read before c is freed, since c's links are gone afterwards.
        xmlNodePtr next = c->next;
        if (IsBlankText(c)) {
          xmlUnlinkNode(c);
          xmlFreeNode(c);
        }
        c = next;
      }
    }
    if (node->children != nullptr && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node != root && node->next == nullptr) node = node->parent;
    if (node == nullptr || node == root) break;
    node = node->next;
  }
}

// libxml2 ends lines with LF; the documents of this system end them with
// CR LF. A CR already there (raw only inside CDATA) keeps its LF.
std::string WithCrLf(const char* data, size_t size) {
  std::string out;
  // Room for about one added CR per 32 bytes; the string still grows if more are needed.
  out.reserve(size + size / 32 + 16);
  for (size_t i = 0; i < size; ++i) {
    // Example: "a\nb" becomes "a\r\nb", while "a\r\nb" is left as it is because its LF already
    // follows a CR.
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) out.push_back('\r');
    out.push_back(data[i]);
  }
  return out;
}

// Null becomes an empty view so absent names and contents can go to HasCp1251Form.
std::string_view View(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

// In text and attribute values a character without a cp1251 form is saved
// as a character reference; in a name, a comment, a processing instruction
// or a CDATA section a reference is no reference, so such a document is not
// saved at all.
void CheckWritableInCp1251(xmlNodePtr root) {
  // Starts at the document's first child, walks its top-level siblings and descends into elements;
  // the climb ends when it reaches the document node.
  for (xmlNodePtr node = root; node != nullptr;) {
    bool ok = true;
    switch (node->type) {
      case XML_ELEMENT_NODE:
        ok = HasCp1251Form(View(node->name));
        // Only attribute names are checked; attribute values are text and are saved as references.
        for (xmlAttrPtr a = node->properties; a && ok; a = a->next) ok = HasCp1251Form(View(a->name));
        break;
      case XML_PI_NODE:
        ok = HasCp1251Form(View(node->name)) && HasCp1251Form(View(node->content));
        break;
      case XML_COMMENT_NODE:
      case XML_CDATA_SECTION_NODE:
        ok = HasCp1251Form(View(node->content));
        break;
      default:
        break;
    }
    if (!ok) throw EXmlError("The document holds a name, comment or CDATA section that windows-1251 cannot write");
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      xmlNodePtr parent = node->parent;
      node = (parent == nullptr || parent->type == XML_DOCUMENT_NODE) ? nullptr : parent;
    }
    if (node != nullptr) node = node->next;
  }
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool HasByteOrderMark(std::string_view bytes) {
  // The UTF-8, UTF-16 big-endian and UTF-16 little-endian byte order marks; any one hands the
  // encoding choice to libxml2.
  return StartsWith(bytes, "\xEF\xBB\xBF") || StartsWith(bytes, "\xFE\xFF") || StartsWith(bytes, "\xFF\xFE");
}

// The encoding named in the declaration, upper case, or "".
std::string DeclaredEncoding(std::string_view bytes) {
  // Looks only before "?>" for the first quote after "encoding"; for encoding='CP1251' it returns
  // "CP1251", and without a declaration or a quoted value it returns empty.
  if (!StartsWith(bytes, "<?xml")) return {};
  const std::string_view decl = bytes.substr(0, bytes.find("?>"));
  size_t pos = decl.find("encoding");
  if (pos == std::string_view::npos) return {};
  pos = decl.find_first_of("\"'", pos);
  if (pos == std::string_view::npos) return {};
  const size_t end = decl.find(decl[pos], pos + 1);
  if (end == std::string_view::npos) return {};
  return rtl::UpperCase(decl.substr(pos + 1, end - pos - 1));
}

// Compared against DeclaredEncoding's upper-case result; a match routes the bytes through
// Cp1251ToUtf8 instead of libxml2's conversion.
bool IsWindows1251(const std::string& encoding) {
  return encoding == "WINDOWS-1251" || encoding == "CP1251" || encoding == "WIN-1251";
}

void CheckInputSize(std::string_view bytes) {
  if (static_cast<int64_t>(bytes.size()) > kMaxInputBytes)
    throw EXmlError(rtl::Format("XML document exceeds %d bytes", {kMaxInputBytes}));
}

std::string ReadAll(rtl::TStream& stream) {
  const int64_t size = stream.Size();
  // The cap is checked on the stream's size before allocating the buffer.
  if (size > kMaxInputBytes) throw EXmlError(rtl::Format("XML document exceeds %d bytes", {kMaxInputBytes}));
  std::string bytes(static_cast<size_t>(size), '\0');
  // Reading from position 0 takes the whole stream even if it was already partly read.
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), size);
  return bytes;
}

}  // namespace

// ---- TXMLNode ----

void TXMLNode::RequireNode() const {
  // A handle is usable only while its document is loaded; after Close the pointer is stale, so the
  // owner's RequireDoc is checked on every call.
  if (node_ == nullptr) throw EXmlError("Node is not assigned");
  owner_->RequireDoc();
}

std::string TXMLNode::NodeName() const {
  RequireNode();
  switch (node_->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    default: return FromXmlChars(node_->name);
  }
}

std::string TXMLNode::Text() const {
  RequireNode();
  // xmlNodeGetContent returns a copy the caller frees; for an element it joins the text of all its
  // descendants.
  xmlChar* content = xmlNodeGetContent(node_);
  std::string text = FromXmlChars(content);
  xmlFree(content);
  return text;
}

void TXMLNode::SetText(std::string_view text) {
  RequireNode();
  // Control characters and size are checked on the cp1251 input before any change, so a refused
  // text leaves the node as it was.
  CheckXmlChars(text);
  const std::string utf8 = Cp1251ToUtf8(text);
  if (node_->type == XML_ELEMENT_NODE) {
    // Added content is a text node and is never parsed for entities or tags.
    while (node_->children != nullptr) {
      xmlNodePtr child = node_->children;
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    }
    // Empty text leaves no child at all, so the element saves as <a/>.
    if (!utf8.empty()) xmlNodeAddContentLen(node_, X(utf8), static_cast<int>(utf8.size()));
  } else if (node_->type == XML_TEXT_NODE || node_->type == XML_CDATA_SECTION_NODE) {
    xmlNodeSetContentLen(node_, X(utf8), static_cast<int>(utf8.size()));
  } else {
    // Comments, processing instructions and other node kinds cannot take text here.
    throw EXmlError(rtl::Format("Text cannot be set on node \"%s\"", {NodeName()}));
  }
}

int TXMLNode::ChildCount() const {
  RequireNode();
  // Every node kind counts, so text, CDATA and comment children take index positions alongside
  // elements.
  int count = 0;
  for (xmlNodePtr c = node_->children; c; c = c->next) ++count;
  return count;
}

TXMLNode TXMLNode::Child(int index) const {
  RequireNode();
  int i = 0;
  for (xmlNodePtr c = node_->children; c; c = c->next, ++i)
    if (i == index) return TXMLNode(owner_, c);
  // A negative or too large index runs off the end of the loop and raises with the index in the
  // message.
  throw EXmlError(rtl::Format("List index out of bounds (%d)", {index}));
}

TXMLNode TXMLNode::FindChild(std::string_view name) const {
  RequireNode();
  const std::string utf8 = Cp1251ToUtf8(name);
  for (xmlNodePtr c = node_->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && utf8 == reinterpret_cast<const char*>(c->name)) return TXMLNode(owner_, c);
  return TXMLNode();
}

TXMLNode TXMLNode::Child(std::string_view name) const {
  TXMLNode found = FindChild(name);
  if (!found.IsNull()) return found;
  // Without doNodeAutoCreate a missing name raises; with it, a new empty element is appended and
  // returned.
  if ((owner_->options_ & doNodeAutoCreate) == 0) throw EXmlError(rtl::Format("Node \"%s\" not found", {name}));
  // The lookup is const but creating the child changes the tree, hence the cast.
  return const_cast<TXMLNode*>(this)->AddChild(name);
}

std::optional<std::string> TXMLNode::ChildValue(std::string_view name) const {
  TXMLNode found = FindChild(name);
  // An absent child gives nullopt, while a present empty child gives an empty string.
  if (found.IsNull()) return std::nullopt;
  return found.Text();
}

TXMLNode TXMLNode::AddChild(std::string_view name) {
  RequireNode();
  const std::string utf8 = Cp1251ToUtf8(name);
  // Emptiness is tested on the cp1251 input and validity on its UTF-8 form, so a cp1251 Cyrillic
  // name is accepted.
  if (name.empty() || xmlValidateName(X(utf8), 0) != 0)
    throw EXmlError(rtl::Format("Invalid element name \"%s\"", {name}));
  xmlNodePtr child = xmlNewDocNode(node_->doc, nullptr, X(utf8), nullptr);
  if (child == nullptr) throw EXmlError("Out of memory in the XML document");
  xmlAddChild(node_, child);
  return TXMLNode(owner_, child);
}

void TXMLNode::AppendChild(TXMLNode child) {
  RequireNode();
  // Only nodes still in unplaced_ may be appended, so each node is placed at most once and none
  // comes from another document or from the tree.
  auto& unplaced = owner_->unplaced_;
  auto it = std::find(unplaced.begin(), unplaced.end(), child.node_);
  if (child.owner_ != owner_ || it == unplaced.end()) throw EXmlError("Only a new node of this document can be appended");
  // Taken off the list before linking, so Close frees it with the tree and not a second time.
  unplaced.erase(it);
  xmlAddChild(node_, child.node_);
}

// ---- TXMLDocument ----

TXMLDocument::TXMLDocument(unsigned options) : options_(options) { InitLibraries(); }

TXMLDocument::~TXMLDocument() { Close(); }

void TXMLDocument::Close() {
  // Unplaced nodes belong to no tree, so xmlFreeDoc would not reach them; they are freed here
  // first.
  for (xmlNodePtr node : unplaced_) xmlFreeNode(node);
  unplaced_.clear();
  if (doc_ != nullptr) xmlFreeDoc(doc_);
  doc_ = nullptr;
}

void TXMLDocument::SetActive(bool active) {
  // SetActive(true) cannot open a document; it only raises when none is loaded.
  if (!active) Close();
  else RequireDoc();
}

xmlDocPtr TXMLDocument::RequireDoc() const {
  if (doc_ == nullptr) throw EXmlError("XML document is not active");
  return doc_;
}

void TXMLDocument::Load(std::string_view bytes, int extra_options) {
  // The old tree and unplaced nodes go before parsing, so a failed load leaves the document
  // inactive.
  Close();
  ErrorScope scope;
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                kParseOptions | extra_options);
  // A tree is refused even when libxml2 returns one, if the scope collected an error or a refused
  // external load.
  if (doc == nullptr || scope.Failed()) {
    if (doc != nullptr) xmlFreeDoc(doc);
    scope.Raise("XML document could not be parsed");
  }
  if (xmlDocGetRootElement(doc) == nullptr) {
    xmlFreeDoc(doc);
    throw EXmlError("XML document has no document element");
  }
  DropLayoutWhitespace(xmlDocGetRootElement(doc));
  doc_ = doc;
}

// Text whose encoding we decide is handed to libxml2 as UTF-8 converted by
// us, with any declared encoding ignored: libxml2's own switch to a forced
// encoding misreads long processing instructions.
void TXMLDocument::LoadFromXML(std::string_view text) {
  CheckInputSize(text);
  // XML_PARSE_IGNORE_ENC makes libxml2 take the already converted bytes as UTF-8 whatever the
  // declaration says.
  Load(Cp1251ToUtf8(text), XML_PARSE_IGNORE_ENC);
}

void TXMLDocument::LoadFromStream(rtl::TStream& stream) {
  const std::string bytes = ReadAll(stream);
  const std::string declared = HasByteOrderMark(bytes) ? std::string() : DeclaredEncoding(bytes);
  // Example: encoding="UTF-8" goes to libxml2 untouched, encoding='CP1251' is converted here, and
  // with no declaration a byte sequence that is not valid UTF-8 is converted too.
  if (HasByteOrderMark(bytes) || (!declared.empty() && !IsWindows1251(declared))) {
    Load(bytes, 0);  // libxml2 follows the mark or the declaration
  } else if (IsWindows1251(declared) || !IsValidUtf8(bytes)) {
    Load(Cp1251ToUtf8(bytes), XML_PARSE_IGNORE_ENC);
  } else {
    // Valid UTF-8 with no mark and no declaration is parsed as UTF-8.
    Load(bytes, XML_PARSE_IGNORE_ENC);
  }
}

void TXMLDocument::LoadFromFile(std::string_view file_name) {
  const std::string host = paths::HostPath(file_name);
  // When no existing file is found the host path is opened as it stands, so a missing file raises
  // from the stream.
  const std::optional<std::string> found = paths::FindFile(host);
  rtl::TFileStream file(found ? *found : host, rtl::fmOpenRead);
  LoadFromStream(file);
}

std::string TXMLDocument::SaveToXML() const {
  xmlDocPtr doc = RequireDoc();
  // The cp1251 check runs before saving, so an unwritable document raises before any output is
  // made.
  CheckWritableInCp1251(doc->children);
  ErrorScope scope;
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
  int save_options = XML_SAVE_AS_XML;
  if (options_ & doNodeAutoIndent) save_options |= XML_SAVE_FORMAT;
  // The windows-1251 handler writes the declaration under that name and text characters without a
  // form as references.
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), kWindows1251, save_options);
  if (save == nullptr) scope.Raise("XML document could not be saved");
  const long written = xmlSaveDoc(save, doc);
  // Any negative status or collected error raises; unique_ptr frees the buffer on every path.
  if (xmlSaveClose(save) < 0 || written < 0 || scope.Failed()) scope.Raise("XML document could not be saved");
  return WithCrLf(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                  static_cast<size_t>(xmlBufferLength(buffer.get())));
}

void TXMLDocument::SaveToStream(rtl::TStream& stream) const {
  const std::string text = SaveToXML();
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

TXMLNode TXMLDocument::DocumentElement() {
  xmlNodePtr root = xmlDocGetRootElement(RequireDoc());
  if (root == nullptr) throw EXmlError("XML document has no document element");
  return TXMLNode(this, root);
}

TXMLNode TXMLDocument::CreateCDATA(std::string_view text) {
  xmlDocPtr doc = RequireDoc();
  CheckXmlChars(text);
  const std::string utf8 = Cp1251ToUtf8(text);
  // The node belongs to doc but has no parent; it waits in unplaced_ until AppendChild places it
  // or Close frees it.
  xmlNodePtr node = xmlNewCDataBlock(doc, X(utf8), static_cast<int>(utf8.size()));
  if (node == nullptr) throw EXmlError("Out of memory in the XML document");
  unplaced_.push_back(node);
  return TXMLNode(this, node);
}

}  // namespace xml
