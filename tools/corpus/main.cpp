// mv-corpus: writes a deterministic corpus of realistic mail into a store.
//
//   mv-corpus --seed S --count N --out DIR [--now ISO-DATE] [--no-attachments] [--profile demo]
//   mv-corpus --store imap --out imap://USER:PASSWORD@HOST:PORT ...   (APPEND to an account)
//
// Exit codes: 0 done, 1 the corpus could not be written, 2 bad arguments.

#include "platform/corpus/CorpusGenerator.h"
#include "platform/corpus/ImapWriter.h"
#include "platform/corpus/MaildirWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <optional>

using namespace mv::corpus;

namespace {

struct Settings {
    CorpusOptions corpus;
    QString out;
    QString store = QStringLiteral("maildir");
};

// One row per option: the parser option, and what its value does to the
// settings (an error text when the value is bad). New stores and knobs are
// new rows.
struct OptionRow {
    QCommandLineOption option;
    std::function<QString(const QString& value, Settings& settings)> apply;
};

std::vector<OptionRow> OptionTable()
{
    return {
        {{"seed", "Seed of the corpus; the same seed always gives the same mail.", "S", "1"},
         [](const QString& v, Settings& s) {
             bool ok = false;
             s.corpus.seed = v.toULongLong(&ok);
             return ok ? QString() : "--seed needs a whole number, not \"" + v + "\"";
         }},
        {{"count", "Number of messages.", "N", "100"},
         [](const QString& v, Settings& s) {
             bool ok = false;
             s.corpus.count = v.toInt(&ok);
             return ok && s.corpus.count >= 0 ? QString() : "--count needs a number of 0 or more, not \"" + v + "\"";
         }},
        {{"out",
          "Folder to write the Maildir into (created when missing), or with --store imap the account as "
          "imap://USER:PASSWORD@HOST:PORT (imaps:// for TLS).",
          "DIR"},
         [](const QString& v, Settings& s) {
             s.out = v;
             return v.isEmpty() ? QStringLiteral("--out DIR is required") : QString();
         }},
        {{"now", "Dates fall in the three years before this UTC time (ISO 8601).", "TIME",
          CorpusOptions().now.toString(Qt::ISODate)},
         [](const QString& v, Settings& s) {
             QDateTime now = QDateTime::fromString(v, Qt::ISODate);
             if (!now.isValid()) return "--now needs an ISO 8601 time, not \"" + v + "\"";
             s.corpus.now = now.toUTC();
             return QString();
         }},
        {{"no-attachments", "Leave attachments out (smaller, faster fixtures)."},
         [](const QString&, Settings& s) {
             s.corpus.withAttachments = false;
             return QString();
         }},
        {{"profile", "mixed (senders and subjects drawn independently), or demo (recurring "
          "correspondents such as billing and the helpdesk as well).", "NAME", "mixed"},
         [](const QString& v, Settings& s) {
             static const QHash<QString, CorpusProfile> kProfiles = {{"mixed", CorpusProfile::Mixed},
                                                                     {"demo", CorpusProfile::Demo}};
             const auto it = kProfiles.constFind(v);
             if (it == kProfiles.constEnd()) return "--profile " + v + " is not known; use mixed or demo";
             s.corpus.profile = *it;
             return QString();
         }},
        {{"store", "Where to write: maildir, or imap (APPEND to the account --out names).", "KIND",
          "maildir"},
         [](const QString& v, Settings& s) {
             s.store = v;
             return v == "maildir" || v == "imap" ? QString()
                                                  : "--store " + v + " is not available; use maildir or imap";
         }},
    };
}

int Fail(const QString& text, int code)
{
    std::fprintf(stderr, "mv-corpus: %s\n", qPrintable(text));
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("mv-corpus");
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes a deterministic corpus of realistic mail as a Maildir.");
    parser.addHelpOption();
    const std::vector<OptionRow> table = OptionTable();
    for (const OptionRow& row : table) parser.addOption(row.option);
    if (!parser.parse(app.arguments())) return Fail(parser.errorText(), 2);
    if (parser.isSet("help")) parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        return Fail("unexpected argument \"" + parser.positionalArguments().first() + "\"", 2);

    Settings settings;
    for (const OptionRow& row : table) {
        const QString name = row.option.names().first();
        const bool takesValue = !row.option.valueName().isEmpty();
        if (!parser.isSet(name) && (!takesValue || row.option.defaultValues().isEmpty())) {
            if (name == "out") return Fail("--out DIR is required", 2);
            continue;
        }
        if (const QString error = row.apply(takesValue ? parser.value(name) : QString(), settings); !error.isEmpty())
            return Fail(error, 2);
    }

    std::optional<mv::stores::ImapSettings> imap;
    if (settings.store == "imap") {
        QString error;
        imap = ImapWriter::SettingsFromUrl(QUrl(settings.out), &error);
        if (!imap) return Fail(error, 2);
    }
    const std::vector<GeneratedMessage> messages = CorpusGenerator::Generate(settings.corpus);
    QHash<QString, int> counts;
    if (imap) {
        ImapWriter writer(*imap);
        if (mv::Status status = writer.Write(messages); !status) return Fail(status.error().message, 1);
        counts = writer.Counts();
    } else {
        MaildirWriter writer(settings.out);
        if (mv::Status status = writer.Write(messages); !status) return Fail(status.error().message, 1);
        counts = writer.Counts();
    }
    const QString where = imap ? QUrl(settings.out).toString(QUrl::RemovePassword) : settings.out;
    std::printf("Wrote %zu messages to %s:", messages.size(), qPrintable(where));
    for (const QString& folder : CorpusGenerator::Folders())
        std::printf(" %s %d", folder.isEmpty() ? "INBOX" : qPrintable(folder), counts.value(folder));
    std::printf("\n");
    return 0;
}
