// The staged catalogues, looked up the way the module looks its texts up: g_dgettext in the domain
// "zorvik", codeset UTF-8. The module binds the domain to /usr/share/locale; here it is bound to
// the build's staged copy, and the end-to-end run covers the real path.
#include <clocale>
#include <libintl.h>

#include <glib.h>
#include <gtest/gtest.h>

// glibc caches every translation it has found; bumping this counter is the documented way to make
// it look again after LANGUAGE changes within one process.
extern "C" int _nl_msg_cat_cntr;

namespace {

struct Message {
    const char *id;
    const char *zh_cn;
};

// Every identifier of the menu, of the messages and of the list of extensions, with the Simplified
// Chinese text that a user of a zh_CN desktop sees ("(_X)": the access key X).
constexpr Message kMessages[] = {
    {"open with zorvik", "用 zorvik 打开(_Z)"},
    {"Extract Here", "解压到此处(_X)"},
    {"Extract To", "解压到(_N)"},
    {"add to tar", "添加到压缩包(_M)"},
    {"Other command", "其他命令(_F)"},
    {"add to tar install rar", "安装 rar 以创建 RAR 压缩包(_I)"},
    {"add to 7z", "添加到压缩包(_C)"},
    {"Extract the selected archive", "用 zorvik 压缩包管理器处理所选项目"},
    {"Extract the selected archive to the current position", "将所选的压缩包解压到它所在的文件夹"},
    {"Create a compressed archive with the selected objects", "用所选的项目创建压缩包"},
    {"rar the selected archive", "将所选的项目压缩为 RAR 压缩包"},
    {"MD5 the selected archive", "将所选的项目压缩为 7z 压缩包"},
    {"Not find in source", "在软件源中找不到 rar"},
    {"Error", "错误"},
    {"The archive manager could not be started.", "无法启动压缩包管理器。"},
    {"Too many files are selected for the archive manager.", "选中的文件太多，压缩包管理器无法接收。"},
    {"Their names together are longer than the system lets one program be started with. Select fewer files, "
     "or compress the folder that holds them.",
     "这些文件的名称加起来超过了系统启动程序时允许的长度。请少选一些文件，或者压缩包含它们的文件夹。"},
    {"The archive manager zorvik is not installed.", "未安装压缩包管理器 zorvik。"},
    {"Install the package zorvik or zorvik-standin, then try again.",
     "请安装 zorvik 或 zorvik-standin 软件包，然后重试。"},
    {"Archive commands in the context menu: extract archives, and compress the selected files with the "
     "zorvik "
     "archive manager",
     "右键菜单中的压缩包命令：解压压缩包，并用压缩包管理器 zorvik 压缩所选文件"},
};

class Catalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A zh_CN desktop has the locale zh_CN.UTF-8; LANGUAGE counts only over a locale other than
        // the C ones, where glibc 2.37 and later ignore it.
        ASSERT_NE(std::setlocale(LC_ALL, "zh_CN.UTF-8"), nullptr)
            << "zh_CN.UTF-8 is not generated (tools/install-deps.sh generates it)";
        ASSERT_NE(bindtextdomain("zorvik", ZV_STAGED_LOCALEDIR), nullptr);
        ASSERT_NE(bind_textdomain_codeset("zorvik", "UTF-8"), nullptr);
    }

    static void use_language(const char *language)
    {
        if (language)
            g_setenv("LANGUAGE", language, TRUE);
        else
            g_unsetenv("LANGUAGE");
        ++_nl_msg_cat_cntr;
    }

    void TearDown() override { use_language(nullptr); }
};

TEST_F(Catalogue, ChineseTranslatesEveryIdentifier)
{
    for (const char *language : {"zh_CN", "zh_CN:en"}) {
        use_language(language);
        for (const auto &m : kMessages)
            EXPECT_STREQ(g_dgettext("zorvik", m.id), m.zh_cn) << "LANGUAGE=" << language << ", " << m.id;
    }
}

TEST_F(Catalogue, ChineseLocaleAloneTranslates)
{
    use_language(nullptr);
    for (const auto &m : kMessages)
        EXPECT_STREQ(g_dgettext("zorvik", m.id), m.zh_cn) << m.id;
}

TEST_F(Catalogue, LanguageWithoutCatalogueShowsIdentifiers)
{
    // A Chinese desktop of no listed region must not fall back to the Simplified catalogue.
    for (const char *language : {"sv", "zh", "zh_HK", "xx"}) {
        use_language(language);
        for (const auto &m : kMessages)
            EXPECT_STREQ(g_dgettext("zorvik", m.id), m.id) << "LANGUAGE=" << language;
    }
}

} // namespace
