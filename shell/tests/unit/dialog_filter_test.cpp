// The open dialog's filter as GTK applies it on Linux.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/linux/dialog_filter.h"

namespace vexilor::platform {
namespace {

bool shown(const char* extension, const char* file_name) {
  GtkFileFilter* filter = g_object_ref_sink(gtk_file_filter_new());
  gtk_file_filter_add_pattern(filter, extension_glob(extension).c_str());
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = file_name;
  const bool matched = gtk_file_filter_filter(filter, &info);
  g_object_unref(filter);
  return matched;
}

TEST(DialogFilter, ShowsAFileWhateverTheCaseOfItsExtension) {
  // Exports from banks and from Windows often end in ".CSV"; the dialog must not hide them.
  const struct {
    const char* extension;
    const char* file_name;
    bool shown;
  } cases[] = {
      {"csv", "eksport.csv", true}, {"csv", "WYCIAG.CSV", true},       {"csv", "Historia.Csv", true},
      {"json", "kopia.JSON", true}, {"csv", "eksport.csv.txt", false}, {"csv", "csv", false},
      {"csv", "eksport.cs", false}, {"json", "kopia.jsonl", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.extension, c.file_name), c.shown) << c.file_name;
}

}  // namespace
}  // namespace vexilor::platform
