/*
 * Reads an export map from XML into a tree of TMapQuery, and writes the export document by walking
 * that tree over a TExportRowSource. ReadMap checks the root, then ReadQuery reads each query
 * recursively, validating every element name and numbering the plain fields in FieldIndex.
 * WriteExport first has TExportWriter prepare every query in pre-order, so each query's parameter
 * names are known before any query runs. It then emits each top-level query under "office", and
 * each nested query runs again for every row of its parent. The writer counts elements and
 * estimated bytes as it goes, and throws rtl::Exception once either limit is passed.
 */
#include "exchange/export_map.h"

#include <libxml/tree.h>

#include <set>
#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "platform/xml/encoding.h"
#include "platform/xml/xml_document.h"

namespace exchange {
namespace {

// Every map error carries this prefix and leaves by throwing rtl::Exception, so a caller sees one
// exception type for any bad map.
[[noreturn]] void MapError(const std::string& text) { throw rtl::Exception("Export map: " + text); }

// Text, comment and other non-element nodes have DOM names that begin with '#', such as "#text",
// so this keeps only elements.
bool IsElement(const xml::TXMLNode& node) { return !node.NodeName().starts_with('#'); }

// The names the map gives become element names of the export, so a name that
// XML does not allow is refused before anything is read from the database. A
// prefix ("a:b") would name a namespace the document never declares.
std::string ElementName(const xml::TXMLNode& parent, std::string_view child) {
  xml::TXMLNode node = parent.FindChild(child);
  if (node.IsNull()) MapError("node \"" + std::string(child) + "\" not found in \"" + parent.NodeName() + "\"");
  std::string name = node.Text();
  const std::string utf8 = xml::Cp1251ToUtf8(name);
  // The check runs on the UTF-8 form that libxml2 expects, with space 0 so surrounding blanks are
  // not tolerated; xmlValidateNCName returns 0 for a valid name, and the cp1251 text is what is
  // returned.
  if (name.empty() || xmlValidateNCName(reinterpret_cast<const xmlChar*>(utf8.c_str()), 0) != 0)
    MapError("\"" + name + "\" is not a valid element name");
  return name;
}

TMapQuery ReadQuery(const xml::TXMLNode& node, int depth) {
  // Depth is 1 for a top-level query, so 16 levels are accepted and a 17th is refused before it is
  // read; this bounds the recursion here and in the writer.
  if (depth > kMaxMapDepth) MapError("queries nest deeper than " + std::to_string(kMaxMapDepth) + " levels");
  TMapQuery query;
  query.Name = ElementName(node, "name");
  xml::TXMLNode sql = node.FindChild("sql");
  if (sql.IsNull()) MapError("node \"sql\" not found in \"" + query.Name + "\"");
  query.Sql = sql.Text();
  query.ItemName = ElementName(node, "item_name");
  xml::TXMLNode fields = node.FindChild("fields_map");
  if (fields.IsNull()) return query;
  for (int i = 0; i < fields.ChildCount(); ++i) {
    xml::TXMLNode child = fields.Child(i);
    const std::string kind = child.NodeName();
    TMapItem item;
    if (kind == "field") {
      item.Node = ElementName(child, "node");
      xml::TXMLNode column = child.FindChild("name");
      if (column.IsNull()) MapError("node \"name\" not found in field \"" + item.Node + "\"");
      item.Column = column.Text();
      // Plain fields are numbered in order and nested queries get -1, so FieldIndex runs parallel
      // to Items: field, query, field gives {0, -1, 1} and FieldCount 2.
      query.FieldIndex.push_back(query.FieldCount++);
    } else if (kind == "query") {
      item.Query = std::make_unique<TMapQuery>(ReadQuery(child, depth + 1));
      query.FieldIndex.push_back(-1);
    } else {
      continue;  // anything else in a fields_map is no part of the export
    }
    query.Items.push_back(std::move(item));
  }
  return query;
}

TExportMap ReadMap(xml::TXMLDocument& doc) {
  xml::TXMLNode root = doc.DocumentElement();
  if (root.NodeName() != "export_map") MapError("node \"export_map\" not found");
  TExportMap map;
  for (int i = 0; i < root.ChildCount(); ++i) {
    xml::TXMLNode child = root.Child(i);
    if (IsElement(child)) map.Queries.push_back(ReadQuery(child, 1));
  }
  if (map.Queries.empty()) MapError("no query in \"export_map\"");
  return map;
}

// Writes one export: the document, what has been counted, the prepared
// parameter names of every query.
class TExportWriter {
 public:
  TExportWriter(TExportRowSource& rows, std::optional<int> policy, const TExportLog& log)
      : rows_(rows), policy_(policy), log_(log) {}

  void Prepare(const TMapQuery& query) {
    // Pre-order: a query is recorded before its nested queries. Each TMapQuery address becomes the
    // key that ParamNames and the row source look up later, so the map must not move during the
    // export.
    params_.emplace_back(&query, rows_.Prepare(query));
    for (const TMapItem& item : query.Items)
      if (item.Query) Prepare(*item.Query);
  }

  void ExportMapQuery(const TMapQuery& query, xml::TXMLNode parent, bool first) {
    xml::TXMLNode element = Add(parent, query.Name);
    const std::vector<std::string>& names = ParamNames(query);
    values_.assign(names.size(), std::nullopt);
    for (size_t i = 0; i < names.size(); ++i) values_[i] = ParamValue(parent, names[i], first);
    // Execute must consume values_ here, because the nested ExportMapQuery calls below refill the
    // same buffer.
    rows_.Execute(query, values_);
    while (rows_.Next(query)) {
      xml::TXMLNode row = Add(element, query.ItemName);
      for (size_t i = 0; i < query.Items.size(); ++i) {
        const TMapItem& item = query.Items[i];
        // The nested query runs afresh for this row, with the row element as its parent, so its
        // parameters can only find field elements already added, that is fields listed before it
        // in Items.
        if (item.Query) {
          ExportMapQuery(*item.Query, row, false);
          continue;
        }
        xml::TXMLNode field = Add(row, item.Node);
        text_.clear();
        // text_ was cleared first because FieldText appends to it.
        rows_.FieldText(query, query.FieldIndex[i], text_);
        if (CleanXmlText(text_)) LogCleaned(query, item);
        Count(text_.size());
        // An empty value still leaves an empty element, so every row keeps the same children.
        if (!text_.empty()) field.SetText(text_);
      }
    }
  }

 private:
  const std::vector<std::string>& ParamNames(const TMapQuery& query) const {
    for (const auto& [q, names] : params_)
      if (q == &query) return names;
    throw rtl::Exception("Export map: query \"" + query.Name + "\" was not prepared");
  }

  std::optional<std::string> ParamValue(const xml::TXMLNode& parent, const std::string& name, bool first) const {
    // Only the first top-level query takes the policy number, since every nested call passes first
    // as false, and only when a number was given; otherwise the name falls through to the lookup.
    if (first && policy_ && name == "policy") return std::to_string(*policy_);
    // Lookup is by the lower-cased parameter name among the parent's children: "office" for a
    // top-level query, the row element for a nested one. A missing child or empty text binds NULL.
    xml::TXMLNode source = parent.FindChild(rtl::AnsiLowerCase(name));
    if (source.IsNull()) return std::nullopt;
    std::string text = source.Text();
    if (text.empty()) return std::nullopt;
    return text;
  }

  xml::TXMLNode Add(xml::TXMLNode parent, const std::string& name) {
    if (++elements_ > kMaxExportElements)
      throw rtl::Exception("Policy export exceeds the limit of " + std::to_string(kMaxExportElements) +
                           " elements");
    // Estimates the open and close tags: "<row></row>" is 2 * 3 + 5 = 11 bytes. Indentation and
    // escaping are not counted, hence the final size check in WriteExport.
    Count(2 * name.size() + 5);
    return parent.AddChild(name);
  }

  void Count(size_t bytes) {
    bytes_ += bytes;
    if (bytes_ > kMaxExportBytes) throw rtl::Exception("Policy export exceeds the limit of 16 MiB");
  }

  void LogCleaned(const TMapQuery& query, const TMapItem& item) {
    // Logs at most once per map item per export, and not at all when no log function was given; in
    // that case the set is never touched.
    if (!log_ || !logged_.insert(&item).second) return;
    log_("Policy export: characters without an XML form replaced by blanks in column " + item.Column +
         " of query " + query.Name);
  }

  TExportRowSource& rows_;
  std::optional<int> policy_;
  const TExportLog& log_;
  std::vector<std::pair<const TMapQuery*, std::vector<std::string>>> params_;
  std::vector<std::optional<std::string>> values_;
  std::string text_;
  std::set<const TMapItem*> logged_;
  size_t elements_ = 0;
  size_t bytes_ = 0;
};

}  // namespace

bool CleanXmlText(std::string& text) {
  bool changed = false;
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Example: a, byte 0x01, b, tab becomes a, blank, b, tab, and the function returns true; tab,
    // LF and CR are kept.
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x98) {
      c = ' ';
      changed = true;
    }
  }
  return changed;
}

TExportMap ReadExportMap(std::string_view text) {
  xml::TXMLDocument doc(0);
  rtl::TStringStream stream{std::string(text)};
  doc.LoadFromStream(stream);
  return ReadMap(doc);
}

TExportMap LoadExportMap(std::string_view file_name) {
  xml::TXMLDocument doc(0);
  doc.LoadFromFile(file_name);
  return ReadMap(doc);
}

std::string WriteExport(const TExportMap& map, std::string_view office, std::string_view creation_date,
                        std::optional<int> policy, TExportRowSource& rows, const TExportLog& log) {
  TExportWriter writer(rows, policy, log);
  // Every query is prepared before any executes, so a failing Prepare stops the export before a
  // row is read.
  for (const TMapQuery& query : map.Queries) writer.Prepare(query);

  xml::TXMLDocument out(xml::doNodeAutoIndent);
  out.LoadFromXML("<office><name/><creation-date/></office>");
  xml::TXMLNode root = out.DocumentElement();
  std::string name(office);
  // The office name is cleaned like field text; creation_date is written as given.
  CleanXmlText(name);
  root.Child("name").SetText(name);
  root.Child("creation-date").SetText(creation_date);
  // i == 0 marks the one query that may take the policy number.
  for (size_t i = 0; i < map.Queries.size(); ++i) writer.ExportMapQuery(map.Queries[i], root, i == 0);
  std::string text = out.SaveToXML();
  // The counted bytes leave out indentation and escapes, so the serialized text is checked against
  // the same limit.
  if (text.size() > kMaxExportBytes) throw rtl::Exception("Policy export exceeds the limit of 16 MiB");
  return text;
}

}  // namespace exchange
