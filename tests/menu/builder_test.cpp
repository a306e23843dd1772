// The context menu that the builder hands to Nemo for each kind of selection: which items, what
// they show, what they are wired to, and that they give back every reference they take.
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/own.hpp"
#include "common/process_state.hpp"
#include "menu/archive_types.hpp"
#include "menu/menu_builder.hpp"
#include "module/exported.h"
#include "tests/support/fake_file.h"
#include "tests/support/menu_view.hpp"
#include "tests/support/record.hpp"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using zv::test::FakeFileSpec;
using zv::test::local_file;
using zv::test::MenuItems;
using zv::test::Selection;
using Shape = std::vector<std::string>;

// The builder only passes these on; the handlers are what looks at them.
using zv::test::provider;
using zv::test::window;

const std::string docs = "/home/user/docs";
// This must stay the URI of the path above: the files are built from the path, while the expected
// command lines are built from this.
const std::string docs_uri = "file:///home/user/docs";
const char *const zip = "application/zip";
const char *const iso = "application/x-cd-image";                  // compressed flag 0
const char *const odt = "application/vnd.oasis.opendocument.text"; // a zip underneath: derived
const char *const seven_zip = "application/x-7z-compressed";
const char *const text = "text/plain";
const char *const folder = "inode/directory";

// These are the item names in menu order, with the extract group always ahead of the packing
// group. A submenu shows as "parent>child,child" in one string.
const Shape X = {"NemoZv::extract_open", "NemoZv::extract_current", "NemoZv::extract_name"};
const Shape C = {"NemoZv::add_normal", "NemoZv::add_zip", "NemoZv::Other>NemoZv::add_rar,NemoZv::add_7z"};
// The copy is made during static initialization, which follows the order of definition within a
// file, so X and C have to stay above this.
const Shape XC = [] {
    Shape both = X;
    both.insert(both.end(), C.begin(), C.end());
    return both;
}();
const Shape none = {};

FakeFileSpec in_docs(const char *name, const char *mime, bool writable_folder = true)
{
    return local_file(docs, name, mime, writable_folder);
}

// The URI is replaced after the spec is complete, so the file still has docs as its folder. That
// is why a selection starting with a local file and followed by such a file is still traced as
// "docs".
FakeFileSpec at_uri(const char *uri, const char *name, const char *mime)
{
    FakeFileSpec values = in_docs(name, mime);
    values.uri = uri;
    return values;
}

// A file that Nemo shows with no folder above it: the root itself, or a name directly below it.
FakeFileSpec without_folder(const char *name, const char *uri, const char *mime)
{
    FakeFileSpec values;
    values.name = name;
    values.uri = uri;
    values.mime_type = mime;
    // The comparison is with a std::string on purpose: comparing the two char pointers would test
    // addresses instead of text.
    values.is_directory = std::string(mime) == folder;
    values.has_parent = false;
    return values;
}

// The order of the specs is kept, and it matters: the scheme filter goes by the first file, and
// the shared extraction name is left by the last.
std::vector<NemoFileInfo *> files_of(const std::vector<FakeFileSpec> &described)
{
    std::vector<NemoFileInfo *> files;
    for (const auto &values : described)
        files.push_back(zv::test::fake_file_new(values));
    return files;
}

// The rar item's label and command depend on the machine running the tests. Asking here lets the
// expectations follow it, instead of failing where rar is absent.
bool rar_installed()
{
    return g_file_test("/usr/bin/rar", G_FILE_TEST_EXISTS);
}

// What the builder writes to standard output during one call.
struct Built {
    // The list still belongs to the caller, who wraps it in MenuItems so that it is released even
    // when an expectation fails.
    GList *items;
    std::string output;
};

Built build_capturing(GList *files)
{
    // The capture sits on the file descriptor, while stdio may still hold the text in its buffer.
    // Flushing before the capture ends puts the trace into this call's output. GoogleTest allows
    // one stdout capture at a time, so calls of this function must not nest.
    testing::internal::CaptureStdout();
    GList *items = zv::menu_items_for(provider, window, files);
    fflush(stdout);
    return {items, testing::internal::GetCapturedStdout()};
}

std::string trace_line(const std::string &label_name)
{
    return "...dir...name...." + label_name + "\n";
}

struct MenuCase {
    const char *what;
    std::vector<FakeFileSpec> files;
    Shape shape;
    const char *trace_name; // label name in the trace line; null: nothing is written
};

TEST(Builder, ResultingMenus)
{
    // Extraction needs every file to be an archive in a writable folder; one plain file or one
    // read-only folder removes that group. The packing group is left out for a single direct
    // archive, so photos.zip in a read-only folder loses its only group and gets nothing, while
    // disk.iso there keeps packing. Two direct archives together do get packing.
    const MenuCase cases[] = {
        {"direct archive, writable folder", {in_docs("photos.zip", zip)}, X, "photos.zip"},
        {"direct archive, read-only folder", {in_docs("photos.zip", zip, false)}, none, "photos.zip"},
        {"archive of flag 0, writable folder", {in_docs("disk.iso", iso)}, XC, "disk.iso"},
        {"archive of flag 0, read-only folder", {in_docs("disk.iso", iso, false)}, C, "disk.iso"},
        {"derived archive, writable folder", {in_docs("report.odt", odt)}, XC, "report.odt"},
        {"derived archive, read-only folder", {in_docs("report.odt", odt, false)}, C, "report.odt"},
        {"tar archive", {in_docs("backup.tar", "application/x-tar")}, XC, "backup.tar"},
        {"two archives, writable folder", {in_docs("a.zip", zip), in_docs("b.7z", seven_zip)}, XC, "docs"},
        {"two archives, read-only folder",
         {in_docs("a.zip", zip, false), in_docs("b.7z", seven_zip, false)},
         C,
         "docs"},
        {"two archives, only the second folder read-only",
         {in_docs("a.zip", zip), local_file("/home/user/ro", "b.zip", zip, false)},
         C,
         "docs"},
        {"archive plus plain file", {in_docs("a.zip", zip), in_docs("notes.txt", text)}, C, "docs"},
        {"plain file plus archive", {in_docs("notes.txt", text), in_docs("a.zip", zip)}, C, "docs"},
        {"folder", {in_docs("pictures", folder)}, C, "pictures"},
        {"plain files", {in_docs("a.txt", text), in_docs("b.txt", text)}, C, "docs"},
        {"one plain file", {in_docs("notes.txt", text)}, C, "notes.txt"},
        {"gone file",
         {[] {
             // Only the gone mark differs from a normal archive, and the expected menu is the same
             // as for photos.zip: being gone does not remove the extract items.
             auto values = in_docs("vanished.zip", zip);
             values.gone = true;
             return values;
         }()},
         X,
         "vanished.zip"},
        {"archive without local path", {at_uri("sftp://host/srv/a.zip", "a.zip", zip)}, none, "a.zip"},
        {"local archive, then one without local path",
         {in_docs("a.zip", zip), at_uri("sftp://host/srv/b.zip", "b.zip", zip)},
         none,
         "docs"},
        {"first file in the trash", {at_uri("trash:///a.zip", "a.zip", zip)}, none, nullptr},
        {"first file in the computer view",
         {at_uri("computer:///root.link", "root.link", text)},
         none,
         nullptr},
        {"only a later file in the trash",
         {in_docs("a.zip", zip), at_uri("trash:///b.zip", "b.zip", zip)},
         none,
         "docs"},
        {"the root folder", {without_folder("/", "file:///", folder)}, C, "/"},
        {"archive in no folder", {without_folder("boot.zip", "file:///boot.zip", zip)}, none, "boot.zip"},
        {"empty selection", {}, none, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Selection selection(files_of(c.files));
        auto [list, output] = build_capturing(selection.get());
        MenuItems items(list);
        EXPECT_THAT(items.shape(), ElementsAreArray(c.shape));
        // The trace does not depend on the menu having items. The read-only photos.zip gets none
        // but still writes its line; a null trace_name demands that nothing at all was written.
        EXPECT_EQ(output, c.trace_name ? trace_line(c.trace_name) : "");
    }
}

// A filtered selection is not looked at: no classification, no trace, the shared state untouched.
TEST(Builder, SchemeFilterLooksAtTheFirstFileOnly)
{
    struct FilterCase {
        const char *uri;
        bool filtered;
    };
    // The scheme has to match as a whole. "trashcan" begins with "trash" and "computers" with
    // "computer", yet neither is filtered, so a plain prefix comparison would fail these rows.
    const FilterCase cases[] = {
        {"trash:///x.zip", true},
        {"computer:///x.zip", true},
        {"trashcan:///x.zip", false},
        {"computers:///x.zip", false},
        {"", false}, // no scheme at all
        {"sftp://host/x.zip", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        // The shared state is filled with values that x.zip could not produce, so "untouched" can
        // be told from "classified again". It is set anew in each round because an unfiltered row
        // overwrites it with ".zip" and "x".
        file_type = zv::archive_type_table[0].extension; // ".7z"
        zv::store_extraction_name(g_strdup("earlier"));
        zv::test::reset_mime_queries();
        Selection selection{zv::test::fake_file_new(at_uri(c.uri, "x.zip", zip))};

        auto [list, output] = build_capturing(selection.get());
        MenuItems items(list);
        // Neither kind of row gets items, the unfiltered ones included, so an empty list proves
        // nothing about the filter. The trace, the query count and the two shared variables below
        // are what tell them apart.
        EXPECT_EQ(items.get(), nullptr);
        if (c.filtered) {
            EXPECT_EQ(output, "");
            EXPECT_EQ(zv::test::mime_queries(), 0u);
            EXPECT_STREQ(file_type, ".7z");
            EXPECT_STREQ(name_after_cute, "earlier");
        } else {
            EXPECT_EQ(output, trace_line("x.zip"));
            EXPECT_STREQ(file_type, ".zip");
            EXPECT_STREQ(name_after_cute, "x");
        }
    }
}

// The shared state after a menu is that of its last file, whatever the menu finally holds.
TEST(Builder, LastFileLeavesItsExtractionName)
{
    // Classification goes through the files in order: the first leaves ".zip" and "first", the
    // second ".tar.gz" and "second". The third keeps ".tar.gz" and is cut where that text begins
    // inside its name, which turns "third.tar.gz.txt" into "third".
    Selection selection{zv::test::fake_file_new(in_docs("first.zip", zip)),
                        zv::test::fake_file_new(in_docs("second.tar.gz", "application/x-compressed-tar")),
                        zv::test::fake_file_new(in_docs("third.tar.gz.txt", text))};
    MenuItems items(zv::menu_items_for(provider, window, selection.get()));
    // The text file matched nothing: it was stripped with the type the archive before it left.
    EXPECT_STREQ(file_type, ".tar.gz");
    EXPECT_STREQ(name_after_cute, "third");
    EXPECT_THAT(items.shape(), ElementsAreArray(C));
}

// Where stripping the matched extension leaves no name, "Extract To" still names a folder of the
// archive's own, and the command reads the same name; the stripping itself is left as it is.
TEST(Builder, ExtractToNamesAFolderOfItsOwnWhereStrippingLeavesNothing)
{
    struct FolderCase {
        const char *name;
        const char *mime;
        const char *folder;
    };
    // The extension is found whatever its case and the rest of the name keeps its own:
    // "PHOTOS.ZIP" gives "PHOTOS". For ".zip" the cut would leave an empty name, so the whole name
    // serves as the folder.
    const FolderCase cases[] = {
        {"photos.zip", zip, "photos"},
        {"PHOTOS.ZIP", zip, "PHOTOS"},
        {"logs.tgz", "application/x-compressed-tar", "logs"},
        {"logs.tar", "application/x-gtar", "logs"}, // the row the host's type test finds for a .tar
        {"logs.tar", "application/x-tar", "logs"},
        {".zip", zip, ".zip"},
        {"my_data.ZIP", zip, "my_data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Selection selection{zv::test::fake_file_new(in_docs(c.name, c.mime))};
        MenuItems items(zv::menu_items_for(provider, window, selection.get()));
        EXPECT_STREQ(name_after_cute, c.folder);
        NemoMenuItem *item = zv::test::find_item(items.get(), "NemoZv::extract_name");
        ASSERT_NE(item, nullptr);
        // The label shows a display form of the name, so the expected text goes through the same
        // helper: "my_data" appears with its underscore doubled, while name_after_cute keeps the
        // single one. The returned string is owned by cstr, which releases it each round.
        zv::cstr shown(get_file_name_cut(c.folder));
        EXPECT_EQ(zv::test::view_of(item).label, std::string("Extract To") + shown.get() + "/");
    }
}

struct LabelCase {
    const char *item;
    std::string label;
};

// A missing item ends this helper but not the test that called it, so the labels after it in the
// list go unchecked while the caller carries on.
void expect_labels(GList *list, const std::vector<LabelCase> &labels)
{
    for (const auto &l : labels) {
        SCOPED_TRACE(l.item);
        NemoMenuItem *item = zv::test::find_anywhere(list, l.item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(zv::test::view_of(item).label, l.label);
    }
}

std::string rar_label(const std::string &label_name)
{
    // Without rar the label is a fixed text that carries no name, so label_name has no effect
    // there.
    return rar_installed() ? "add to tar\"" + label_name + ".rar\"" : "add to tar install rar";
}

// Labels are the translation of the first piece with the names put right behind it. Without a
// catalogue for the test's locale every translation is the identifier itself.
TEST(Builder, LabelsCarryTheShortNameOfOneFile)
{
    // Extraction and packing use different names for one file. "my_disk.iso" loses its extension
    // for the folder, "my__disk/", but keeps it for a new archive, "my__disk.iso.zip".
    Selection selection{zv::test::fake_file_new(in_docs("my_disk.iso", iso))};
    MenuItems items(zv::menu_items_for(provider, window, selection.get()));
    expect_labels(items.get(),
                  {
                      {"NemoZv::extract_open", "open with zorvik"},
                      {"NemoZv::extract_current", "Extract Here"},
                      {"NemoZv::extract_name", "Extract Tomy__disk/"},
                      {"NemoZv::add_normal", "add to tar"},
                      {"NemoZv::add_zip", "add to tar\"my__disk.iso.zip\""},
                      {"NemoZv::Other", "Other command"},
                      {"NemoZv::add_rar", rar_label("my__disk.iso")},
                      {"NemoZv::add_7z", "add to 7z\"my__disk.iso.7z\""},
                  });
}

TEST(Builder, LabelsShortenLongNames)
{
    // Ten characters are kept, counted before the underscores are doubled: "holiday_ph" is ten,
    // and shows as "holiday__ph" followed by three dots. The archive's extension comes after the
    // cut, hence the four dots in "....zip".
    Selection selection{zv::test::fake_file_new(in_docs("holiday_photos_2023_summer.iso", iso))};
    MenuItems items(zv::menu_items_for(provider, window, selection.get()));
    expect_labels(items.get(),
                  {
                      {"NemoZv::extract_name", "Extract Toholiday__ph.../"},
                      {"NemoZv::add_zip", "add to tar\"holiday__ph....zip\""},
                      {"NemoZv::add_7z", "add to 7z\"holiday__ph....7z\""},
                  });
}

// For several files the archive is named after their folder: in full, but with its underscores
// doubled, or the host would take the first one for a mnemonic and show "mylong...".
TEST(Builder, LabelsCarryTheWholeFolderNameOfSeveralFiles)
{
    // Two naming rules meet here. Packing takes the folder's name uncut, while the extract label
    // takes the last file's name and does shorten it: "a_very_long_archive_name" is cut to
    // "a_very_lon" and then escaped.
    const std::string dir = "/home/user/my_long_folder_name_2023";
    Selection selection{zv::test::fake_file_new(local_file(dir, "first.zip", zip)),
                        zv::test::fake_file_new(local_file(dir, "a_very_long_archive_name.zip", zip))};
    auto [list, output] = build_capturing(selection.get());
    MenuItems items(list);
    EXPECT_EQ(output, trace_line("my_long_folder_name_2023"));
    expect_labels(items.get(),
                  {
                      {"NemoZv::extract_name", "Extract Toa__very__lon.../"},
                      {"NemoZv::add_zip", "add to tar\"my__long__folder__name__2023.zip\""},
                      {"NemoZv::add_rar", rar_label("my__long__folder__name__2023")},
                      {"NemoZv::add_7z", "add to 7z\"my__long__folder__name__2023.7z\""},
                  });
}

TEST(Builder, SeveralFilesFromNoFolderTakeTheFirstFilesName)
{
    // The two files differ in what lies above them: the first has no folder, the second is in
    // docs. The name still comes from the first file, so "docs" must not appear in the trace or
    // the label.
    Selection selection{zv::test::fake_file_new(without_folder("data_dir", "file:///data_dir", folder)),
                        zv::test::fake_file_new(in_docs("notes.txt", text))};
    auto [list, output] = build_capturing(selection.get());
    MenuItems items(list);
    EXPECT_EQ(output, trace_line("data_dir"));
    expect_labels(items.get(), {{"NemoZv::add_zip", "add to tar\"data__dir.zip\""}});
}

TEST(Builder, TooltipsAndIcons)
{
    const std::string extract_icon =
        "/usr/share/zorvik/icons/hicolor/16x16/actions/extract-archive-zorvik.png";
    const std::string compress_icon =
        "/usr/share/zorvik/icons/hicolor/16x16/actions/add-files-to-archive-zorvik.png";
    struct Look {
        const char *item;
        const char *tip;
        // This is a reference to one of the two strings above, so they have to be declared before
        // the table and outlive it.
        const std::string &icon;
    };
    const Look looks[] = {
        {"NemoZv::extract_open", "Extract the selected archive", extract_icon},
        {"NemoZv::extract_current", "Extract the selected archive to the current position", extract_icon},
        {"NemoZv::extract_name", "Extract the selected archive to the current position", extract_icon},
        {"NemoZv::add_normal", "Create a compressed archive with the selected objects", compress_icon},
        {"NemoZv::add_zip", "Create a compressed archive with the selected objects", compress_icon},
        {"NemoZv::Other", "Extract the selected archive", compress_icon},
        {"NemoZv::add_rar", "rar the selected archive", compress_icon},
        {"NemoZv::add_7z", "MD5 the selected archive", compress_icon},
    };
    // A flag 0 archive in a writable folder is the single selection that brings out both groups,
    // so one menu is enough to check the whole table, the submenu's children included.
    Selection selection{zv::test::fake_file_new(in_docs("disk.iso", iso))};
    MenuItems items(zv::menu_items_for(provider, window, selection.get()));
    for (const auto &look : looks) {
        SCOPED_TRACE(look.item);
        NemoMenuItem *item = zv::test::find_anywhere(items.get(), look.item);
        ASSERT_NE(item, nullptr);
        const auto view = zv::test::view_of(item);
        EXPECT_EQ(view.tip, look.tip);
        EXPECT_EQ(view.icon, look.icon);
    }
}

// Every item that does something on a pick has one handler for it; the one that only holds the
// submenu has none, and nothing to read a selection for.
TEST(Builder, EachItemThatActsHasOneHandler)
{
    Selection selection{zv::test::fake_file_new(in_docs("disk.iso", iso))};
    MenuItems items(zv::menu_items_for(provider, window, selection.get()));
    for (const char *name :
         {"NemoZv::extract_open", "NemoZv::extract_current", "NemoZv::extract_name", "NemoZv::add_normal",
          "NemoZv::add_zip", "NemoZv::Other", "NemoZv::add_rar", "NemoZv::add_7z"}) {
        SCOPED_TRACE(name);
        NemoMenuItem *item = zv::test::find_anywhere(items.get(), name);
        ASSERT_NE(item, nullptr);
        const bool acts = std::string(name) != "NemoZv::Other";
        EXPECT_EQ(zv::test::activate_handler_count(item), acts ? 1u : 0u);
        // The "files" data is what a handler finds the selection by, so its presence has to go
        // together with the handler: both on items that act, neither on the submenu's parent.
        EXPECT_EQ(g_object_get_data(G_OBJECT(item), "files") != nullptr, acts);
    }
}

// The pointers returned are borrowed. They stay valid only while the given list holds the
// top-level items, because the references taken here on the submenu and its children are dropped
// again before returning. Each parent comes directly before its children.
std::vector<NemoMenuItem *> every_item(GList *list)
{
    std::vector<NemoMenuItem *> all;
    for (GList *node = list; node != nullptr; node = node->next) {
        all.push_back(NEMO_MENU_ITEM(node->data));
        NemoMenu *menu = nullptr;
        g_object_get(node->data, "menu", &menu, nullptr);
        // The property is null for an item without a submenu. Otherwise g_object_get has added a
        // reference, which the unref at the end of the loop gives back; leaving it out would keep
        // the submenu's items alive and upset the lifetime test.
        if (menu == nullptr)
            continue;
        GList *children = nemo_menu_get_items(menu);
        for (GList *child = children; child != nullptr; child = child->next)
            all.push_back(NEMO_MENU_ITEM(child->data));
        g_list_free_full(children, g_object_unref);
        g_object_unref(menu);
    }
    return all;
}

// The selection is returned in its stored order with borrowed pointers, so the caller can compare
// both identity and order. An item without the data gives an empty vector.
std::vector<NemoFileInfo *> files_attached(NemoMenuItem *item)
{
    std::vector<NemoFileInfo *> files;
    for (auto *node = static_cast<GList *>(g_object_get_data(G_OBJECT(item), "files")); node;
         node = node->next)
        files.push_back(NEMO_FILE_INFO(node->data));
    return files;
}

unsigned parent_ref_count(NemoFileInfo *file)
{
    NemoFileInfo *parent = nemo_file_info_get_parent_info(file);
    // Asking for the parent adds a reference of its own. Subtracting one gives the count as it was
    // before this call.
    const unsigned count = zv::test::ref_count(parent) - 1;
    g_object_unref(parent);
    return count;
}

// The items of one menu share one copy of the selection, which lives as long as any of them: Nemo
// may drop the items in any order, and each must still find the whole selection on itself.
TEST(Builder, TheSelectionLivesAsLongAsAnyItem)
{
    // Two disk images in a writable folder give both groups: six top-level items and two in the
    // submenu, eight altogether. The submenu's parent carries no selection, which leaves the seven
    // counted below.
    Selection selection{zv::test::fake_file_new(in_docs("disk.iso", iso)),
                        zv::test::fake_file_new(in_docs("data.iso", iso))};
    // Both counts are the baseline and must be read before the menu is built, since the items'
    // shared copy adds to them.
    const unsigned file_refs = zv::test::ref_count(selection[0]);
    const unsigned parent_refs = parent_ref_count(selection[0]);

    GList *list = zv::menu_items_for(provider, window, selection.get());
    ASSERT_EQ(g_list_length(list), 6u);
    auto items = every_item(list);
    std::vector<NemoMenuItem *> with_files;
    for (auto *item : items)
        if (g_object_get_data(G_OBJECT(item), "files") != nullptr)
            with_files.push_back(item);
    ASSERT_EQ(with_files.size(), 7u); // all but "NemoZv::Other"
    for (auto *item : with_files) {
        EXPECT_THAT(files_attached(item), ElementsAre(selection[0], selection[1]));
        // Nemo may free its own list once the menu is built.
        EXPECT_NE(g_object_get_data(G_OBJECT(item), "files"), selection.get());
    }
    // One reference per file, however many items: a selection of 100,000 files is copied once.
    EXPECT_EQ(zv::test::ref_count(selection[0]), file_refs + 1);

    // GObject keeps the address of each element here and writes null to it when the item is
    // finalized. The vector must therefore not be resized or moved once the weak pointers are set,
    // and the loop has to take its elements by reference.
    std::vector<gpointer> watched(items.begin(), items.end());
    for (auto &item : watched)
        g_object_add_weak_pointer(G_OBJECT(item), &item);

    // Drop the top-level items one by one, the one holding the submenu last.
    while (list != nullptr) {
        // The item is read before its link is deleted, because deleting frees the node. The unref
        // then drops the list's own reference, as Nemo would.
        auto *item = NEMO_MENU_ITEM(list->data);
        list = g_list_delete_link(list, list);
        g_object_unref(item);
        // The copy survives every round but the last. After five of the six items are gone, the
        // remaining parent has no "files" data itself, but the rar and 7z items in its submenu
        // still hold the copy. Dropping the parent frees them, and the count falls back to the
        // baseline.
        EXPECT_EQ(zv::test::ref_count(selection[0]), file_refs + (list != nullptr ? 1 : 0));
        for (GList *node = list; node != nullptr; node = node->next) {
            if (g_object_get_data(G_OBJECT(node->data), "files") != nullptr) {
                EXPECT_THAT(files_attached(NEMO_MENU_ITEM(node->data)),
                            ElementsAre(selection[0], selection[1]));
            }
        }
    }
    EXPECT_EQ(zv::test::ref_count(selection[0]), file_refs);
    EXPECT_EQ(zv::test::ref_count(selection[1]), file_refs);
    EXPECT_EQ(parent_ref_count(selection[0]), parent_refs);
    // The copies made by this loop are of the cleared pointers, so nothing freed is touched. A
    // value that is not null means some reference to an item was never given back.
    for (auto item : watched)
        EXPECT_EQ(item, nullptr) << "an item outlived the list handed to Nemo";
}

// Every selection that gets no items still gives back what it was lent.
TEST(Builder, SelectionsWithoutItemsKeepNoReference)
{
    // The four rows end without items at different points: a read-only folder, the scheme filter,
    // a later file without a local path, and an archive with no folder above it. Each exit has to
    // release whatever was taken before it.
    const std::vector<FakeFileSpec> selections[] = {
        {in_docs("photos.zip", zip, false)},
        {at_uri("trash:///a.zip", "a.zip", zip)},
        {in_docs("a.zip", zip), at_uri("sftp://host/srv/b.zip", "b.zip", zip)},
        {without_folder("boot.zip", "file:///boot.zip", zip)},
    };
    for (const auto &described : selections) {
        SCOPED_TRACE(described.front().uri);
        Selection selection(files_of(described));
        const unsigned file_refs = zv::test::ref_count(selection[0]);
        MenuItems items(zv::menu_items_for(provider, window, selection.get()));
        EXPECT_EQ(items.get(), nullptr);
        EXPECT_EQ(zv::test::ref_count(selection[0]), file_refs);
    }
}

using zv::test::Argv;

// The argument list starts with the program name, as the recorder reports it.
struct Activation {
    const char *item;
    Argv argv;
};

// The items are picked one after another from a single menu, so this also checks that an earlier
// pick leaves the later items working.
void expect_activations(const std::vector<FakeFileSpec> &described,
                        const std::vector<Activation> &activations)
{
    zv::test::RecordingZorvik zorvik;
    Selection selection(files_of(described));
    MenuItems items(zv::menu_items_for(provider, window, selection.get()));
    size_t started = 0;
    for (const auto &a : activations) {
        SCOPED_TRACE(a.item);
        NemoMenuItem *item = zv::test::find_anywhere(items.get(), a.item);
        ASSERT_NE(item, nullptr);
        nemo_menu_item_activate(item);
        // The recorder counts from its creation, so the number waited for grows by one with each
        // pick. Requiring exactly that many records also catches a pick that starts more than one
        // process.
        const auto records = zorvik.wait(++started);
        ASSERT_EQ(records.size(), started);
        EXPECT_EQ(records.back(), a.argv);
    }
}

TEST(Builder, ActivatingEachItemStartsZorvik)
{
    const std::string u1 = docs_uri + "/disk.iso";
    // For one file the new archive's name is the full URI with the extension appended,
    // "disk.iso.zip", while the extraction folder is the name without its extension, "disk".
    std::vector<Activation> one_file = {
        {"NemoZv::extract_open", {"zorvik", u1}},
        {"NemoZv::extract_current", {"zorvik", u1, "--extract-to=" + docs_uri}},
        {"NemoZv::extract_name", {"zorvik", u1, "--extract-to=" + docs_uri + "/disk"}},
        {"NemoZv::add_normal", {"zorvik", "--default-dir=" + docs_uri, "--add", u1}},
        {"NemoZv::add_zip", {"zorvik", u1, "--add-to", u1 + ".zip"}},
        {"NemoZv::add_7z", {"zorvik", u1, "--add-to", u1 + ".7z"}},
    };
    // The rar pick is checked only where rar exists; elsewhere the item carries the install text
    // and no command is expected here.
    if (rar_installed())
        one_file.push_back({"NemoZv::add_rar", {"zorvik", u1, "--add-to", u1 + ".rar"}});
    expect_activations({in_docs("disk.iso", iso)}, one_file);
    // A fatal failure inside the helper returns from the helper alone. Without this check the
    // second selection would be run after a failed first one.
    if (HasFatalFailure())
        return;

    const std::string a = docs_uri + "/a.zip", b = docs_uri + "/b.zip";
    // With several files the names have two sources: the extraction folder "b" comes from the last
    // file, and the new archive "docs.zip" from the folder they share. Opening passes just the
    // first archive.
    const std::vector<Activation> two_files = {
        {"NemoZv::extract_open", {"zorvik", a}},
        {"NemoZv::extract_current", {"zorvik", a, "--extract-to=", b, "--extract-to=" + docs_uri}},
        {"NemoZv::extract_name", {"zorvik", a, "--extract-to=", b, "--extract-to=" + docs_uri + "/b"}},
        {"NemoZv::add_normal", {"zorvik", "--default-dir=" + docs_uri, "--add", a, b}},
        {"NemoZv::add_zip", {"zorvik", a, b, "--add-to", docs_uri + "/docs.zip"}},
        {"NemoZv::add_7z", {"zorvik", a, b, "--add-to", docs_uri + "/docs.7z"}},
    };
    expect_activations({in_docs("a.zip", zip), in_docs("b.zip", zip)}, two_files);
}

// Each item does what its label says, whatever menus are built after it (another window's, or
// Nemo building this one again): the exported name_after_cute follows the latest menu, the items
// do not.
TEST(Builder, LabelAndActionAgreeWhateverMenuCameLater)
{
    zv::test::RecordingZorvik zorvik;
    Selection alpha{zv::test::fake_file_new(in_docs("alpha.zip", zip))};
    Selection beta{zv::test::fake_file_new(in_docs("beta.zip", zip))};
    // Both menus are built before anything is picked. The shared name then says "beta", so an item
    // of the first menu that read it on activation would extract alpha.zip into a folder called
    // beta.
    MenuItems first(zv::menu_items_for(provider, window, alpha.get()));
    MenuItems second(zv::menu_items_for(provider, window, beta.get()));
    EXPECT_STREQ(name_after_cute, "beta");

    // One recorder serves both menus, so the count runs on from the first pick to the second.
    size_t starts = 0;
    for (const auto &[menu, name] : {std::pair<GList *, std::string>{first.get(), "alpha"},
                                     std::pair<GList *, std::string>{second.get(), "beta"}}) {
        SCOPED_TRACE(name);
        NemoMenuItem *extract_to = zv::test::find_item(menu, "NemoZv::extract_name");
        ASSERT_NE(extract_to, nullptr);
        EXPECT_EQ(zv::test::view_of(extract_to).label, "Extract To" + name + "/");
        nemo_menu_item_activate(extract_to);
        const auto records = zorvik.wait(++starts);
        ASSERT_EQ(records.size(), starts);
        EXPECT_EQ(records.back(),
                  (Argv{"zorvik", docs_uri + "/" + name + ".zip", "--extract-to=" + docs_uri + "/" + name}));
    }
}

// Within one menu a type is walked through the table once, whichever file has it, and every file
// still gets its own answer and its own trace lines, in order, as when each was classified alone.
TEST(Builder, EachTypeIsClassifiedOncePerMenu)
{
    // The cost of each type is measured rather than written down, because the number of questions
    // depends on the type database. The name "x" has no extension, so the type alone decides the
    // result.
    const char *const tar_gz = "application/x-compressed-tar";
    // The questions one file of each type costs, on this machine's type database.
    std::map<std::string, unsigned> questions;
    for (const char *mime : {zip, text, tar_gz}) {
        Selection alone{zv::test::fake_file_new(in_docs("x", mime))};
        zv::test::reset_mime_queries();
        MenuItems items(zv::menu_items_for(provider, window, alone.get()));
        questions[mime] = zv::test::mime_queries();
    }

    // Starting from null forces the first match onto the "file_type=NULL" trace branch; a value
    // left by an earlier test would change the expected text.
    file_type = nullptr;
    // This switches on the additional trace lines. The flag is shared by the whole process and
    // other tests compare output exactly, so it has to go back to 0 as soon as the menu is built.
    DEBUG = 1;
    Selection selection{
        zv::test::fake_file_new(in_docs("a.zip", zip)), zv::test::fake_file_new(in_docs("notes.txt", text)),
        zv::test::fake_file_new(in_docs("b.zip", zip)), zv::test::fake_file_new(in_docs("c.tar.gz", tar_gz)),
        zv::test::fake_file_new(in_docs("more.txt", text))};
    // The counter is cleared after the five files are made, so that it holds the questions of this
    // one call.
    zv::test::reset_mime_queries();
    auto [list, output] = build_capturing(selection.get());
    MenuItems items(list);
    DEBUG = 0;
    // Five files but three types: the second zip and the second text file must add nothing, or the
    // sum would be exceeded.
    EXPECT_EQ(zv::test::mime_queries(), questions[zip] + questions[text] + questions[tar_gz]);

    const std::string call = "....get_file_mine_info.....call...call...\n";
    // The source lines appear for each file, while the lines built by found appear for archives
    // alone. A plain file thus shows the name and the extension it was stripped with, but no
    // result.
    const auto source = [](const std::string &name, const std::string &extension) {
        return "...source...not...null\n...source=" + name + "\n...file_type=" + extension + "\n";
    };
    const auto found = [](const std::string &result) {
        return "...find...not...null\n.......return...." + result + "\n";
    };
    // The trace follows the selection's order and shows the extension carried from file to file:
    // notes.txt reports the ".zip" left by a.zip, and more.txt the ".tar.gz" left by c.tar.gz. A
    // repeated type must still write its own "get..is" line, though it is not looked up again.
    const std::string expected = call + "....file_type=NULL.....get..is===.zip...\n" +
        source("a.zip", ".zip") + found("a") + call + source("notes.txt", ".zip") + call +
        "....file_type isnot!=NULL.....get..is===.zip...\n" + source("b.zip", ".zip") + found("b") + call +
        "....file_type isnot!=NULL.....get..is===.tar.gz...\n" + source("c.tar.gz", ".tar.gz") + found("c") +
        call + source("more.txt", ".tar.gz") + trace_line("docs");
    EXPECT_EQ(output, expected);
    EXPECT_STREQ(file_type, ".tar.gz");
    EXPECT_THAT(items.shape(), ElementsAreArray(C));
}

// A name that is not valid UTF-8 shows as Nemo shows it, each stray byte as U+FFFD, instead of a
// label the toolkit leaves blank; the command still names the file by its own bytes.
TEST(Builder, LabelsShowNamesThatAreNotUtf8AsNemoDoes)
{
    const std::string stray = "\xef\xbf\xbd";
    struct StrayCase {
        std::vector<FakeFileSpec> files;
        std::vector<LabelCase> labels;
    };
    // In the first row two invalid bytes become two marks. In the second, \xc3 opens a two-byte
    // sequence that "(" cannot complete, so one mark replaces it and the bracket survives. The
    // third puts the bad byte in the folder's name, which reaches the label by the several-files
    // rule.
    const StrayCase cases[] = {
        {{in_docs("bad\xff\xfe.zip", zip)},
         {{"NemoZv::extract_name", "Extract Tobad" + stray + stray + "/"}}},
        {{in_docs("\xc3(mixed.txt", text)},
         {{"NemoZv::add_zip", "add to tar\"" + stray + "(mixed.txt.zip\""},
          {"NemoZv::add_7z", "add to 7z\"" + stray + "(mixed.txt.7z\""}}},
        {{local_file("/home/user/caf\xe9", "a.zip", zip), local_file("/home/user/caf\xe9", "b.zip", zip)},
         {{"NemoZv::add_zip", "add to tar\"caf" + stray + ".zip\""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files.front().uri);
        Selection selection(files_of(c.files));
        MenuItems items(zv::menu_items_for(provider, window, selection.get()));
        expect_labels(items.get(), c.labels);
        // The rows above name just a few labels. This loop covers the rest of the menu, submenu
        // included, so that no other item passes raw bytes to the toolkit.
        for (const auto &item : every_item(items.get())) {
            const std::string label = zv::test::view_of(item).label;
            EXPECT_TRUE(g_utf8_validate(label.c_str(), -1, nullptr)) << label;
        }
    }

    zv::test::RecordingZorvik zorvik;
    Selection bad{zv::test::fake_file_new(in_docs("bad\xff\xfe.zip", zip))};
    MenuItems items(zv::menu_items_for(provider, window, bad.get()));
    nemo_menu_item_activate(zv::test::find_item(items.get(), "NemoZv::extract_name"));
    // The command carries the original bytes percent-encoded, %FF%FE, in both the archive and the
    // folder. A name taken from the label would hold the replacement marks instead and point to a
    // file that does not exist.
    EXPECT_THAT(
        zorvik.wait(1),
        ElementsAre(Argv{"zorvik", docs_uri + "/bad%FF%FE.zip", "--extract-to=" + docs_uri + "/bad%FF%FE"}));
}

} // namespace
