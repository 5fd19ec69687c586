/*
 * Renders the file areas as one web page. HtmlKind gives the list maker the file names, the page's
 * head and tail, and the HtmlFormat that writes the areas between them. The links in the head and
 * the section ids are built from the same area number, so the two must change together. Host texts
 * pass through put_html, while the fixed markup is appended as it stands.
 */
#include "allfileshtml/allfileshtml.h"

#include <string_view>

#include "allfileshtml/html.h"
#include "hostdata/wcdate.h"

namespace allfileshtml {

namespace {

constexpr const char* kUsage = "\n\nNo BBS Name given.  Usage: allfiles-html The/Amazing/BBS";

// With the fixed table layout the header cells set the widths: the four nth-child rules size the
// first four columns, and the fifth, the description, takes what is left. A column added or moved
// in area_begin needs these rules changed too.
constexpr std::string_view kStyle =
    "body{font-family:system-ui,sans-serif;margin:1.5em auto;max-width:75em;padding:0 1em;"
    "color:#1d1d1d;background:#fcfcf7}\n"
    "h1{margin:0}\n"
    "header p{color:#555;margin:.3em 0 1.5em}\n"
    "h2{margin:1.5em 0 .4em;font-size:1.2em}\n"
    "nav ul{columns:20em;padding-left:1.2em}\n"
    ".count{color:#666}\n"
    "table{border-collapse:collapse;width:100%;table-layout:fixed}\n"
    "th,td{padding:.2em .6em;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}\n"
    "th{background:#e9e9e1}\n"
    ".num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}\n"
    "td.name{font-family:monospace,monospace;white-space:pre}\n"
    "th:nth-child(1){width:9em}th:nth-child(2){width:6em}th:nth-child(3){width:6em}"
    "th:nth-child(4){width:6em}\n";

// Shared by the table of contents and the section heading, so that both read alike: area 3 with
// the name Games gives "Area 3: Games".
void put_area_title(std::string& out, std::size_t n, const arealist::ConfArray& area) {
  out += "Area ";
  arealist::put_num(out, static_cast<long>(n), 0);
  out += ": ";
  put_html(out, area.szFileConf);
}

// The areas' sections: a heading and a table each.
class HtmlFormat : public arealist::ListFormat {
 public:
  // Leaves the section, the table and its body open for the rows of file(); area_end closes them
  // in reverse order. The id, such as area3, is the target of the link #area3 made in
  // HtmlKind::head.
  void area_begin(std::string& out, std::size_t n, const arealist::ConfArray& area) const override {
    out += "<section id=\"area";
    arealist::put_num(out, static_cast<long>(n), 0);
    out += "\">\n<h2>";
    put_area_title(out, n, area);
    out +=
        "</h2>\n<table>\n<thead>\n<tr><th>Name</th><th class=\"num\">Size</th><th>Date</th>"
        "<th class=\"num\">Downloads</th><th>Description</th></tr>\n</thead>\n<tbody>\n";
  }
  // The five cells must keep the order of the header cells in area_begin.
  void file(std::string& out, const arealist::ListedFile& f) const override {
    out += "<tr><td class=\"name\">";
    put_html(out, f.szFileName);
    out += "</td><td class=\"num\">";
    arealist::put_num(out, f.lSize, 0);
    out += "</td><td>";
    dates_.put(out, f.lFileDate);
    out += "</td><td class=\"num\">";
    arealist::put_num(out, f.lNumAccess, 0);
    out += "</td><td>";
    put_html(out, f.szDescrip);
    out += "</td></tr>\n";
  }
  void area_end(std::string& out, std::size_t) const override { out += "</tbody>\n</table>\n</section>\n"; }

 private:
  arealist::DateTexts dates_{hostdata::wcdate2iso};
};

class HtmlKind : public arealist::ListKind {
 public:
  const char* usage() const override { return kUsage; }
  const char* create_name() const override { return "ALLFILES.HTM"; }
  const char* shown_name() const override { return "ALLFILES.HTM"; }

  std::string head(const arealist::ListMaker& m) const override {
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    put_html(h, m.bbsname);
    h += ": all files</title>\n<style>\n";
    h += kStyle;
    h += "</style>\n</head>\n<body>\n<header>\n<h1>";
    put_html(h, m.bbsname);
    h += "</h1>\n<p>Every file of the board by area and name, as of ";
    h += arealist::start_time_text(m.ptmNewTime);
    h += ".</p>\n</header>\n";
    const auto& areas = m.catalogue.areas();
    std::string toc;
    // Areas are numbered from 1 and the last number is area_count() itself, so slot 0 is not read
    // here.
    for (std::size_t n = 1; n <= m.catalogue.area_count(); ++n) {
      // An area without files gets no link. If this skips them all, toc stays empty, which below
      // drops the nav block and puts the "No files" line in its place.
      if (areas[n].count == 0) continue;
      toc += "<li><a href=\"#area";
      arealist::put_num(toc, static_cast<long>(n), 0);
      toc += "\">";
      put_area_title(toc, n, areas[n]);
      toc += "</a> <span class=\"count\">(";
      arealist::put_num(toc, static_cast<long>(areas[n].count), 0);
      toc += areas[n].count == 1 ? " file)</span></li>\n" : " files)</span></li>\n";
    }
    if (!toc.empty()) h += "<nav>\n<h2>Areas</h2>\n<ul>\n" + toc + "</ul>\n</nav>\n";
    h += "<main>\n";
    if (toc.empty()) h += "<p>No files are listed.</p>\n";
    return h;
  }
  // Closes the main element and the body that head() left open.
  std::string tail(const arealist::ListMaker&) const override { return "</main>\n</body>\n</html>\n"; }
  const arealist::ListFormat& entries() const override { return format_; }

 private:
  HtmlFormat format_;
};

}  // namespace

// kind_ is declared before maker_ in the class, so the kind exists when the maker is given it and
// is destroyed after the maker. Swapping the two members would break this.
AllfilesHtml::AllfilesHtml(platform::System& sys) : kind_(std::make_unique<HtmlKind>()), maker_(sys, *kind_) {}
AllfilesHtml::~AllfilesHtml() = default;
int AllfilesHtml::run(const std::vector<std::string>& args) { return maker_.run(args); }

}  // namespace allfileshtml
