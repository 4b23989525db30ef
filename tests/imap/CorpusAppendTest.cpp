// mv-corpus's IMAP writer against a real Dovecot: every generated message
// lands in its folder (nested ones created on the way) with its flags, and
// the folder list counts them; a bad account address is refused before any
// connection.

#include "ImapTestSupport.h"

#include "platform/corpus/ImapWriter.h"

#include <QUrl>

using namespace mv;
using namespace mv::mapi;

namespace {

using CorpusAppendTest = mv::test::DovecotStoreTest;

TEST_F(CorpusAppendTest, EveryMessageLandsInItsFolder)
{
    corpus::CorpusOptions options;
    options.seed = 5;
    options.count = 60;
    options.withAttachments = false;
    const std::vector<corpus::GeneratedMessage> messages = corpus::CorpusGenerator::Generate(options);
    corpus::ImapWriter writer(Settings());
    const Status written = writer.Write(messages);
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();

    auto folders = store->Folders();
    ASSERT_TRUE(folders.ok());
    QHash<QString, int> totals, unread, generatedUnread;
    int total = 0;
    for (const FolderInfo& f : *folders) {
        const QString path = f.path == QStringLiteral("Inbox") ? QString() : f.path;
        if (f.total) totals.insert(path, f.total);
        if (f.unread) unread.insert(path, f.unread);
        total += f.total;
    }
    for (const corpus::GeneratedMessage& m : messages)
        if (!m.message.flags.seen) ++generatedUnread[m.folder];
    EXPECT_EQ(totals, writer.Counts());
    EXPECT_EQ(unread, generatedUnread) << "flags as generated";
    EXPECT_EQ(total, options.count);
}

TEST(CorpusAppendUrl, AddressesTable)
{
    const struct {
        const char* url;
        bool ok;
        quint16 port;
        stores::TlsMode tls;
    } cases[] = {
        {"imap://test:secret@127.0.0.1:1143", true, 1143, stores::TlsMode::None},
        {"imaps://test:secret@mail.example.org", true, 993, stores::TlsMode::Implicit},
        {"imap://test:secret@mail.example.org", true, 143, stores::TlsMode::None},
        {"imap://127.0.0.1:1143", false, 0, stores::TlsMode::None},
        {"http://test:secret@127.0.0.1", false, 0, stores::TlsMode::None},
        {"/tmp/Maildir", false, 0, stores::TlsMode::None},
    };
    for (const auto& c : cases) {
        QString error;
        const auto settings = corpus::ImapWriter::SettingsFromUrl(QUrl(QString::fromLatin1(c.url)), &error);
        ASSERT_EQ(settings.has_value(), c.ok) << c.url;
        if (!c.ok) {
            EXPECT_FALSE(error.contains(QStringLiteral("secret"))) << "the password never shows";
            continue;
        }
        EXPECT_EQ(settings->port, c.port) << c.url;
        EXPECT_EQ(settings->tls, c.tls) << c.url;
        EXPECT_EQ(settings->user, QStringLiteral("test"));
        EXPECT_EQ(settings->password, QStringLiteral("secret"));
    }
}

}  // namespace
