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

#include "menu/menu_builder.h"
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

// The labels that a name is joined to, for photos.tar, as a native speaker expects to read them.
struct LanguageCase {
    const char *language;
    const char *extract_to;
    const char *zip;
    const char *seven_zip;
};
const LanguageCase languages[] = {
    {"en", "Extract to photos/", "Add to Archive \"photos.tar.zip\"", "Add to Archive \"photos.tar.7z\""},
    {"de", "Entpacken nach photos/", "In Archiv packen \"photos.tar.zip\"",
     "In Archiv packen \"photos.tar.7z\""},
    {"es", "Extraer en photos/", "Añadir al archivador \"photos.tar.zip\"",
     "Añadir al archivador \"photos.tar.7z\""},
    {"fr", "Extraire vers photos/", "Ajouter à l’archive \"photos.tar.zip\"",
     "Ajouter à l’archive \"photos.tar.7z\""},
    {"it", "Estrai in photos/", "Aggiungi all’archivio \"photos.tar.zip\"",
     "Aggiungi all’archivio \"photos.tar.7z\""},
    {"pt_BR", "Extrair para photos/", "Adicionar ao arquivo compactado \"photos.tar.zip\"",
     "Adicionar ao arquivo compactado \"photos.tar.7z\""},
    {"ru", "Распаковать в photos/", "Добавить в архив \"photos.tar.zip\"",
     "Добавить в архив \"photos.tar.7z\""},
    {"uk", "Розпакувати в photos/", "Додати до архіву \"photos.tar.zip\"",
     "Додати до архіву \"photos.tar.7z\""},
    {"pl", "Rozpakuj do photos/", "Dodaj do archiwum \"photos.tar.zip\"",
     "Dodaj do archiwum \"photos.tar.7z\""},
    {"cs", "Rozbalit do photos/", "Přidat do archivu \"photos.tar.zip\"",
     "Přidat do archivu \"photos.tar.7z\""},
    {"nl", "Uitpakken naar photos/", "Toevoegen aan archief \"photos.tar.zip\"",
     "Toevoegen aan archief \"photos.tar.7z\""},
    {"tr", "Şuraya çıkar: photos/", "Arşive ekle \"photos.tar.zip\"", "Arşive ekle \"photos.tar.7z\""},
    {"ja", "展開先: photos/", "アーカイブに追加 \"photos.tar.zip\"", "アーカイブに追加 \"photos.tar.7z\""},
    {"ko", "다음 위치에 풀기: photos/", "압축 파일에 추가 \"photos.tar.zip\"",
     "압축 파일에 추가 \"photos.tar.7z\""},
    {"zh_CN", "解压到photos/", "添加到压缩包\"photos.tar.zip\"", "添加到压缩包\"photos.tar.7z\""},
    {"zh_TW", "解壓縮到photos/", "加入壓縮檔\"photos.tar.zip\"", "加入壓縮檔\"photos.tar.7z\""},
};

// In English an identifier may stand as its own translation where its words say what the item does.
bool may_stay(const std::string &language, const std::string &id)
{
    return language == "en" && id == "Extract Here";
}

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
        MenuItems items(nemo_zv_get_file_items(provider, window, selection.get()));
        for (const auto &ids : item_ids) {
            SCOPED_TRACE(ids.item);
            NemoMenuItem *found = find_anywhere(items.get(), ids.item);
            ASSERT_NE(found, nullptr);
            const auto item = view_of(found);
            const std::string label_id = rar && std::string(ids.item) == "NemoZv::add_rar" ? "add to tar"
                                                                                           : ids.label;
            // The first piece is all that is translated; a leftover identifier starts the label.
            if (!may_stay(l.language, label_id)) {
                EXPECT_NE(item.label.rfind(label_id, 0), 0u) << item.label;
            }
            EXPECT_FALSE(item.tip.empty());
            if (!may_stay(l.language, ids.tip)) {
                EXPECT_NE(item.tip, ids.tip);
            }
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
        for (const char *id : dialog_ids) {
            if (!may_stay(l.language, id)) {
                EXPECT_STRNE(g_dgettext("zorvik", id), id);
            }
        }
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
        {"en_US", english},      {"en_GB", english}, {"en_AU", english},
        {"zh_TW", "加入壓縮檔"}, {"xx:en", english},
    };
    for (const auto &f : fallbacks) {
        ASSERT_NO_FATAL_FAILURE(use_language_list(f.language));
        EXPECT_EQ(g_dgettext("zorvik", "add to tar"), f.shows) << f.language;
    }
}

} // namespace
