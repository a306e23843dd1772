// The menu as a person reads it in each language that has a catalogue: the real builder, looking
// its texts up in the build's staged catalogues. Labels that a name follows must leave the right
// space before it, and no item may show an identifier's English instead of what it does.
#include <clocale>
#include <fstream>
#include <libintl.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "menu/menu_builder.hpp"
#include "tests/support/menu_view.hpp"
#include "tests/support/fake_file.h"

// glibc caches every translation it has found; bumping this counter makes it look again after
// the locale or LANGUAGE changes within one process.
extern "C" int _nl_msg_cat_cntr;

namespace {

using zv::test::find_anywhere;
using zv::test::MenuItems;
using zv::test::provider;
using zv::test::Selection;
using zv::test::view_of;
using zv::test::window;

// The message identifiers each item is looked up by: what must not show through.
struct ItemIds {
    const char *item;
    const char *label;
    const char *tip;
};
const ItemIds item_ids[] = {
    {"NemoZv::extract_open", "open with zorvik", "Extract the selected archive"},
    {"NemoZv::extract_current", "Extract Here", "Extract the selected archive to the current position"},
    {"NemoZv::extract_name", "Extract To", "Extract the selected archive to the current position"},
    {"NemoZv::add_normal", "add to tar", "Create a compressed archive with the selected objects"},
    {"NemoZv::add_zip", "add to tar", "Create a compressed archive with the selected objects"},
    {"NemoZv::Other", "Other command", "Extract the selected archive"},
    {"NemoZv::add_rar", "add to tar install rar", "rar the selected archive"},
    {"NemoZv::add_7z", "add to 7z", "MD5 the selected archive"},
};
const char *const dialog_ids[] = {"Not find in source", "Error"};

// The labels that a name is joined to, for photos.tar, as a native speaker expects to read them;
// an underscore marks the access key.
struct LanguageCase {
    const char *language;
    const char *extract_to;
    const char *zip;
    const char *seven_zip;
};
const LanguageCase languages[] = {
    {"en", "Extract i_nto photos/", "Co_mpress \"photos.tar.zip\"", "_Compress \"photos.tar.7z\""},
    {"de", "En_tpacken nach photos/", "In Ar_chiv packen \"photos.tar.zip\"",
     "_In Archiv packen \"photos.tar.7z\""},
    {"es", "E_xtraer en photos/", "Añadir al arc_hivador \"photos.tar.zip\"",
     "_Añadir al archivador \"photos.tar.7z\""},
    {"fr", "E_xtraire vers photos/", "Ajouter à l’ar_chive \"photos.tar.zip\"",
     "_Ajouter à l’archive \"photos.tar.7z\""},
    {"it", "Estrai i_n photos/", "A_ggiungi all’archivio \"photos.tar.zip\"",
     "_Aggiungi all’archivio \"photos.tar.7z\""},
    {"pt_BR", "Extrair _na pasta photos/", "Adicionar ao arq_uivo compactado \"photos.tar.zip\"",
     "_Adicionar ao arquivo compactado \"photos.tar.7z\""},
    {"ru", "Р_аспаковать в photos/", "До_бавить в архив \"photos.tar.zip\"",
     "Добавить в _архив \"photos.tar.7z\""},
    {"uk", "Р_озпакувати в photos/", "Додати до ар_хіву \"photos.tar.zip\"",
     "_Додати до архіву \"photos.tar.7z\""},
    {"pl", "Rozpaku_j do photos/", "Dodaj do arc_hiwum \"photos.tar.zip\"",
     "_Dodaj do archiwum \"photos.tar.7z\""},
    {"cs", "Rozbalit _do photos/", "Přidat do a_rchivu \"photos.tar.zip\"",
     "_Přidat do archivu \"photos.tar.7z\""},
    {"nl", "U_itpakken naar photos/", "Toevoe_gen aan archief \"photos.tar.zip\"",
     "_Toevoegen aan archief \"photos.tar.7z\""},
    {"tr", "Şuraya ç_ıkar: photos/", "Arşive _ekle \"photos.tar.zip\"", "_Arşive ekle \"photos.tar.7z\""},
    {"ja", "展開先(_N): photos/", "アーカイブに追加(_M) \"photos.tar.zip\"",
     "アーカイブに追加(_C) \"photos.tar.7z\""},
    {"ko", "다음 위치에 풀기(_N): photos/", "압축 파일에 추가(_M) \"photos.tar.zip\"",
     "압축 파일에 추가(_C) \"photos.tar.7z\""},
    {"zh_CN", "解压到(_N)photos/", "添加到压缩包(_M)\"photos.tar.zip\"", "添加到压缩包(_C)\"photos.tar.7z\""},
    {"zh_TW", "解壓縮到(_N)photos/", "加入壓縮檔(_M)\"photos.tar.zip\"", "加入壓縮檔(_C)\"photos.tar.7z\""},
};

// The locale a desktop of each language has (tests/support/locales.txt), by language code.
std::map<std::string, std::string> desktop_locales()
{
    std::map<std::string, std::string> out;
    std::ifstream table(ZV_TEST_LOCALES);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string language, locale;
        if (words >> language >> locale)
            out[language] = locale;
    }
    return out;
}

// A language is chosen as a desktop chooses it, through its locale: glibc 2.37 and later ignore
// LANGUAGE in the C locales.
void use_language(const std::string &language)
{
    static const auto locales = desktop_locales();
    const auto found = locales.find(language);
    ASSERT_NE(found, locales.end()) << language << " has no row in " << ZV_TEST_LOCALES;
    ASSERT_NE(std::setlocale(LC_ALL, found->second.c_str()), nullptr)
        << found->second << " is not generated (tools/install-deps.sh generates it)";
    g_unsetenv("LANGUAGE");
    ++_nl_msg_cat_cntr;
}

// A desktop's list of languages in LANGUAGE, over the English locale.
void use_language_list(const char *languages)
{
    use_language("en");
    g_setenv("LANGUAGE", languages, TRUE);
    ++_nl_msg_cat_cntr;
}

class MenuLanguages : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(bindtextdomain("zorvik", ZV_STAGED_LOCALEDIR), nullptr);
        ASSERT_NE(bind_textdomain_codeset("zorvik", "UTF-8"), nullptr);
    }
    static void TearDownTestSuite()
    {
        g_unsetenv("LANGUAGE");
        std::setlocale(LC_ALL, "C.UTF-8");
        ++_nl_msg_cat_cntr;
    }
};

TEST_F(MenuLanguages, EveryItemSaysWhatItDoesWithTheNameInItsPlace)
{
    const bool rar = g_file_test("/usr/bin/rar", G_FILE_TEST_EXISTS);
    for (const auto &l : languages) {
        SCOPED_TRACE(l.language);
        ASSERT_NO_FATAL_FAILURE(use_language(l.language));
        Selection selection{
            zv::test::fake_file_new(zv::test::local_file("/home/user", "photos.tar", "application/x-tar"))};
        MenuItems items(zv::menu_items_for(provider, window, selection.get()));
        for (const auto &ids : item_ids) {
            SCOPED_TRACE(ids.item);
            NemoMenuItem *found = find_anywhere(items.get(), ids.item);
            ASSERT_NE(found, nullptr);
            const auto item = view_of(found);
            const std::string label_id = rar && std::string(ids.item) == "NemoZv::add_rar" ? "add to tar"
                                                                                           : ids.label;
            // The first piece is all that is translated; a leftover identifier starts the label.
            EXPECT_NE(item.label.rfind(label_id, 0), 0u) << item.label;
            EXPECT_FALSE(item.tip.empty());
            EXPECT_NE(item.tip, ids.tip);
        }
        // Every item looked up here was found above.
        const auto label = [&](const char *name) { return view_of(find_anywhere(items.get(), name)).label; };
        EXPECT_EQ(label("NemoZv::extract_name"), l.extract_to);
        EXPECT_EQ(label("NemoZv::add_zip"), l.zip);
        EXPECT_EQ(label("NemoZv::add_7z"), l.seven_zip);
        if (rar) {
            std::string rar_label = l.zip;
            rar_label.replace(rar_label.rfind(".zip"), 4, ".rar");
            EXPECT_EQ(label("NemoZv::add_rar"), rar_label);
        }
        // The dialog item shows alone the piece that begins the zip item.
        const std::string alone = label("NemoZv::add_normal");
        EXPECT_EQ(std::string(l.zip).rfind(alone, 0), 0u) << alone;
        for (const char *id : dialog_ids)
            EXPECT_STRNE(g_dgettext("zorvik", id), id);
    }
}

// A language is complete only with its row above: each catalogue built is one a person reads.
TEST_F(MenuLanguages, EveryCatalogueBuiltHasItsLanguageHere)
{
    std::ifstream linguas(ZV_LINGUAS);
    ASSERT_TRUE(linguas) << ZV_LINGUAS;
    std::set<std::string> listed;
    std::string line;
    while (std::getline(linguas, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        for (std::string word; words >> word;)
            listed.insert(word);
    }
    std::set<std::string> here;
    for (const auto &l : languages)
        here.insert(l.language);
    EXPECT_EQ(listed, here);
}

// English desktops of every region read the English catalogue, and a Traditional Chinese desktop
// its own texts, never the Simplified ones.
TEST_F(MenuLanguages, RegionsFallBackToTheirLanguageOnly)
{
    ASSERT_NO_FATAL_FAILURE(use_language("en"));
    const std::string english = g_dgettext("zorvik", "add to tar");
    struct Fallback {
        const char *language;
        std::string shows;
    };
    const Fallback fallbacks[] = {
        {"en_US", english},          {"en_GB", english}, {"en_AU", english},
        {"zh_TW", "加入壓縮檔(_M)"}, {"xx:en", english},
    };
    for (const auto &f : fallbacks) {
        ASSERT_NO_FATAL_FAILURE(use_language_list(f.language));
        EXPECT_EQ(g_dgettext("zorvik", "add to tar"), f.shows) << f.language;
    }
}

// Nemo's own items that stand in one menu with ours, the menu of selected local files (neither the
// trash nor the computer view, where ours never show), by their identifiers in Nemo's catalogue.
const char *const nemo_items[] = {
    "_Open",
    "_Open With %s",
    "Open in New _Tab",
    "Open in New _Window",
    "Open Wit_h",
    "Open With Other _Application...",
    "_Scripts",
    "Cu_t",
    "_Copy",
    "_Paste Into Folder",
    "D_uplicate",
    "P_in",
    "Unp_in",
    "_Rename...",
    "Cop_y to",
    "M_ove to",
    "Mo_ve to Trash",
    "_Delete",
    "_Properties",
    "_Unmount",
    "_Eject",
    "_Run",
};
// Those whose label counts what is selected, in the singular and the plural.
const char *const nemo_counted_items[][2] = {
    {"Open in %'d New _Tab", "Open in %'d New _Tabs"},
    {"Open in %'d New _Window", "Open in %'d New _Windows"},
    {"Ma_ke Link", "Ma_ke Links"},
};

// The access key of a menu label as GTK reads it: the character after the first single underscore
// (two stand for one shown underscore), in lower case; 0 for none. count: how many single ones.
gunichar access_key(const std::string &label, int *count = nullptr)
{
    gunichar key = 0;
    int found = 0;
    for (const char *p = label.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
        if (*p != '_')
            continue;
        const char *next = p + 1;
        if (*next == '_') {
            ++p;
            continue;
        }
        if (*next != '\0' && found++ == 0)
            key = g_unichar_tolower(g_utf8_get_char(next));
    }
    if (count != nullptr)
        *count = found;
    return key;
}

std::string utf8(gunichar c)
{
    char out[8] = {};
    g_unichar_to_utf8(c, out);
    return out;
}

// Pressing an item's access key in the open menu picks it, or, where several share the key, steps
// between them: ours must keep clear of Nemo's, in every language, and of each other.
TEST_F(MenuLanguages, AccessKeysClashWithNoneOfNemosItems)
{
    ASSERT_NE(bindtextdomain("nemo", "/usr/share/locale"), nullptr);
    ASSERT_NE(bind_textdomain_codeset("nemo", "UTF-8"), nullptr);
    for (const auto &l : languages) {
        SCOPED_TRACE(l.language);
        const std::string language = l.language;
        // Nemo speaks English without a catalogue; every other language has one.
        if (language != "en") {
            const std::string nemo_mo = "/usr/share/locale/" + language + "/LC_MESSAGES/nemo.mo";
            ASSERT_TRUE(g_file_test(nemo_mo.c_str(), G_FILE_TEST_EXISTS))
                << "no " << nemo_mo << ": Nemo's catalogues come with cinnamon-l10n (tools/install-deps.sh)";
        }
        ASSERT_NO_FATAL_FAILURE(use_language(language));

        std::map<gunichar, std::string> nemo_keys;
        const auto note = [&](const char *label) {
            if (const gunichar key = access_key(label))
                nemo_keys.emplace(key, label);
        };
        for (const char *id : nemo_items)
            note(g_dgettext("nemo", id));
        for (const auto &counted : nemo_counted_items)
            for (unsigned long n : {1ul, 2ul})
                note(g_dngettext("nemo", counted[0], counted[1], n));

        Selection selection{
            zv::test::fake_file_new(zv::test::local_file("/home/user", "photos.tar", "application/x-tar"))};
        MenuItems items(zv::menu_items_for(provider, window, selection.get()));
        const auto key_of = [&](const std::string &text) {
            SCOPED_TRACE(text);
            int count = 0;
            const gunichar key = access_key(text, &count);
            EXPECT_EQ(count, 1) << "a label needs exactly one access key";
            return key;
        };
        // The add dialog's item and the zip item begin with one translated piece, so with one key.
        std::map<gunichar, std::string> ours;
        for (const char *name : {"NemoZv::extract_open", "NemoZv::extract_current", "NemoZv::extract_name",
                                 "NemoZv::add_zip", "NemoZv::Other"}) {
            NemoMenuItem *item = find_anywhere(items.get(), name);
            ASSERT_NE(item, nullptr) << name;
            const std::string label = view_of(item).label;
            const gunichar key = key_of(label);
            const auto nemo = nemo_keys.find(key);
            EXPECT_EQ(nemo, nemo_keys.end()) << label << " takes the key " << utf8(key) << " of Nemo's \""
                                             << (nemo != nemo_keys.end() ? nemo->second : "") << "\"";
            const auto [other, fresh] = ours.emplace(key, label);
            EXPECT_TRUE(fresh) << label << " and " << other->second << " share the key " << utf8(key);
        }
        EXPECT_EQ(access_key(view_of(find_anywhere(items.get(), "NemoZv::add_normal")).label),
                  access_key(view_of(find_anywhere(items.get(), "NemoZv::add_zip")).label));

        // The submenu is a menu of its own: the rar item (or the offer in its place) against 7z.
        const gunichar seven_zip = key_of(view_of(find_anywhere(items.get(), "NemoZv::add_7z")).label);
        for (const char *rar : {"add to tar", "add to tar install rar"}) {
            const std::string label = g_dgettext("zorvik", rar);
            EXPECT_NE(key_of(label), seven_zip) << label;
        }
    }
}

} // namespace
