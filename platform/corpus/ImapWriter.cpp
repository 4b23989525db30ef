#include "platform/corpus/ImapWriter.h"

#include "platform/stores/imap/ImapStore.h"

namespace mv::corpus {

ImapWriter::ImapWriter(stores::ImapSettings settings) : m_settings(std::move(settings)) {}

std::optional<stores::ImapSettings> ImapWriter::SettingsFromUrl(const QUrl& url, QString* error)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("imap") && scheme != QLatin1String("imaps")) ||
        url.host().isEmpty() || url.userName().isEmpty()) {
        *error = QStringLiteral("--out needs imap://USER:PASSWORD@HOST[:PORT] or imaps://..., not \"%1\"")
                     .arg(url.toString(QUrl::RemovePassword));
        return std::nullopt;
    }
    stores::ImapSettings s;
    const bool tls = scheme == QLatin1String("imaps");
    s.host = url.host();
    s.port = static_cast<quint16>(url.port(tls ? 993 : 143));
    s.tls = tls ? stores::TlsMode::Implicit : stores::TlsMode::None;
    s.user = url.userName();
    s.password = url.password();
    s.timeoutSeconds = 120;
    return s;
}

Status ImapWriter::Write(const std::vector<GeneratedMessage>& messages)
{
    stores::ImapStore store(m_settings);
    // Folder ids by corpus path; each level is created when missing.
    QHash<QString, QByteArray> folders;
    auto folderOf = [&](const QString& path) -> Result<QByteArray> {
        if (auto it = folders.constFind(path); it != folders.constEnd()) return *it;
        QByteArray parent;
        QString walked;
        for (const QString& level : path.isEmpty() ? QStringList{QString()} : path.split(QLatin1Char('/'))) {
            walked = walked.isEmpty() ? level : walked + QLatin1Char('/') + level;
            if (auto it = folders.constFind(walked); it != folders.constEnd()) {
                parent = *it;
                continue;
            }
            Result<QByteArray> id = Error::notFound(QString());
            if (walked.isEmpty()) {
                id = store.FolderIdOf("INBOX");
            } else {
                auto all = store.Folders();
                if (!all) return all.error();
                for (const mapi::FolderInfo& info : *all)
                    if (info.path == walked) id = info.entryId;
                if (!id) id = store.CreateFolder(parent, level);
            }
            if (!id) return id.error();
            folders.insert(walked, *id);
            parent = *id;
        }
        return parent;
    };
    m_counts.clear();
    for (const GeneratedMessage& m : messages) {
        auto folder = folderOf(m.folder);
        if (!folder) return folder.error();
        auto appended = store.Append(*folder, m.message);
        if (!appended) return appended.error();
        ++m_counts[m.folder];
    }
    return Status::success();
}

}  // namespace mv::corpus
