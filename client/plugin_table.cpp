/*
 * Builds the text table for a plugin scan. Each plugin becomes a four-column row, and the rows are
 * sorted by lowercased name, then by id. Each column is padded to its widest cell, counted in
 * characters rather than bytes. A count line follows, and when the scan lists failures, there is
 * one indented path-and-error line per failed module.
 */
#include "client/plugin_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace lm {
namespace {

using Row = std::array<std::string, 4>;

// Columns line up in characters, not bytes: UTF-8 continuation bytes take no column.
size_t columns(const std::string& text) {
  // Counts every byte that is not of the form 10xxxxxx, so a two-byte "é" counts as one column.
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string lowered(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void appendRow(const Row& row, const std::array<size_t, 4>& widths, std::string& out) {
  for (size_t i = 0; i < row.size(); ++i) {
    out += row[i];
    // Pads to the column width plus a two-space gap, and the last column gets no padding. Widths
    // come from every row and the heading, so widths[i] is never below columns(row[i]) and the
    // subtraction cannot wrap.
    if (i + 1 < row.size()) out.append(widths[i] - columns(row[i]) + 2, ' ');
  }
  out += '\n';
}

// The category, and the scan's tags after it: an ARA plugin reads "Fx|Pitch Shift [ARA]".
std::string categoryText(const Json& entry) {
  std::string tags;
  for (const Json& tag : entry["tags"].array()) tags += (tags.empty() ? "" : ", ") + tag.str();
  return tags.empty() ? entry["category"].str() : entry["category"].str() + " [" + tags + "]";
}

}  // namespace

std::string pluginTable(const Json& scan) {
  std::vector<Row> rows;
  for (const Json& entry : scan["plugins"].array())
    rows.push_back({entry["name"].str(), entry["vendor"].str(), categoryText(entry), entry["id"].str()});
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    // The id breaks ties between names that differ only in case.
    return std::pair(lowered(a[0]), a[3]) < std::pair(lowered(b[0]), b[3]);
  });
  const Row heading = {"NAME", "VENDOR", "CATEGORY", "ID"};
  std::array<size_t, 4> widths{};
  for (size_t i = 0; i < 4; ++i) widths[i] = columns(heading[i]);
  for (const Row& row : rows)
    for (size_t i = 0; i < 4; ++i) widths[i] = std::max(widths[i], columns(row[i]));

  std::string out;
  appendRow(heading, widths, out);
  for (const Row& row : rows) appendRow(row, widths, out);
  const auto& failed = scan["failed"].array();
  out += std::to_string(rows.size()) + (rows.size() == 1 ? " plugin" : " plugins");
  if (failed.empty()) return out + "\n";
  out += "; " + std::to_string(failed.size()) + (failed.size() == 1 ? " module" : " modules") +
         " could not be listed:\n";
  for (const Json& failure : failed) out += "  " + failure["path"].str() + ": " + failure["error"].str() + "\n";
  return out;
}

}  // namespace lm
