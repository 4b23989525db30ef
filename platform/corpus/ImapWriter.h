#pragma once
// Appends a generated corpus to an IMAP account: the INBOX mail to INBOX,
// other folders created under their names (levels joined by the server's
// separator) when missing, each message with its flags and internal date.
// Slower than writing Maildir files into a server's folder, but it works with
// any server and lets the server index as it would for delivered mail.

#include "platform/corpus/CorpusGenerator.h"

#include "platform/common/Error.h"
#include "platform/stores/imap/ImapSettings.h"

#include <QHash>
#include <QString>
#include <QUrl>

namespace mv::corpus {

class ImapWriter {
public:
    explicit ImapWriter(stores::ImapSettings settings);

    // "imap://user:password@host:port" (TLS none) or "imaps://..." (implicit
    // TLS); nullopt and `error` set when the address is not usable.
    static std::optional<stores::ImapSettings> SettingsFromUrl(const QUrl& url, QString* error);

    [[nodiscard]] Status Write(const std::vector<GeneratedMessage>& messages);
    const QHash<QString, int>& Counts() const { return m_counts; }

private:
    stores::ImapSettings m_settings;
    QHash<QString, int> m_counts;
};

}  // namespace mv::corpus
