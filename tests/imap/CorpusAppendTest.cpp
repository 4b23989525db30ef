// mv-corpus's IMAP writer against a real Dovecot: every generated message
// lands in its folder (nested ones created on the way) with its flags and
// internal date, and a bad account address is refused before any connection.

#include "ImapTestSupport.h"

#include "tools/corpus/ImapWriter.h"

#include <QUrl>

using namespace mv;
using namespace mv::mapi;

namespace {

class CorpusAppendTest : public mv::test::DovecotStoreTest {};

TEST_F(CorpusAppendTest, EveryMessageLandsInItsFolderWithItsState)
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
    int total = 0;
    for (auto it = writer.Counts().constBegin(); it != writer.Counts().constEnd(); ++it) {
        const QString path = it.key().isEmpty() ? QStringLiteral("Inbox") : it.key();
        const FolderInfo* found = nullptr;
        for (const FolderInfo& f : *folders)
            if (f.path == path) found = &f;
        ASSERT_TRUE(found) << path.toStdString();
        EXPECT_EQ(found->total, it.value()) << path.toStdString();
        total += it.value();
    }
    EXPECT_EQ(total, options.count);

    // Unread count and delivery times as generated, for the INBOX.
    int unread = 0;
    QList<QDateTime> dates;
    for (const corpus::GeneratedMessage& m : messages) {
        if (!m.folder.isEmpty()) continue;
        unread += m.message.flags.seen ? 0 : 1;
        dates << m.message.internalDate.toUTC();
    }
    auto rows = store->Query(inbox, nullptr, {PR_MESSAGE_DELIVERY_TIME, PR_MESSAGE_FLAGS});
    ASSERT_TRUE(rows.ok());
    int unreadFound = 0;
    QList<QDateTime> datesFound;
    for (const Row& row : *rows) {
        unreadFound += (row[1].toInt() & MSGFLAG_READ) ? 0 : 1;
        datesFound << row[0].toDateTime().toUTC();
    }
    std::sort(dates.begin(), dates.end());
    std::sort(datesFound.begin(), datesFound.end());
    EXPECT_EQ(unreadFound, unread);
    EXPECT_EQ(datesFound, dates);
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
