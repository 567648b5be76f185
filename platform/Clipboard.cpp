#include "platform/Clipboard.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace platform {

namespace {

QClipboard* Board() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

std::string CopiedFile(const QMimeData& data) {
    if (!data.hasUrls())
        return {};
    std::string first;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isFile())
            return info.absoluteFilePath().toStdString();
        if (first.empty())
            first = info.absoluteFilePath().toStdString();
    }
    return first;
}

// The encoded image type to ask for: PNG when offered, since it keeps every pixel.
QString ImageFormat(const QMimeData& data) {
    const QStringList formats = data.formats();
    if (formats.contains(QStringLiteral("image/png")))
        return QStringLiteral("image/png");
    for (const QString& format : formats)
        if (format.startsWith(QStringLiteral("image/")))
            return format;
    return {};
}

} // namespace

bool ClipboardHasPicture() {
    QClipboard* board = Board();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    if (!data)
        return false;
    return data->hasImage() || !ImageFormat(*data).isEmpty() || !CopiedFile(*data).empty();
}

ClipboardPicture GetClipboardPicture() {
    ClipboardPicture picture;
    QClipboard* board = Board();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    if (!data)
        return picture;
    picture.file = CopiedFile(*data);
    if (!picture.file.empty())
        return picture;
    const QString format = ImageFormat(*data);
    if (!format.isEmpty()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty()) {
            picture.bytes.assign(bytes.constData(), std::size_t(bytes.size()));
            QString subtype = format.mid(6);
            if (subtype.startsWith(QStringLiteral("x-")))
                subtype = subtype.mid(2);
            picture.type = subtype.toStdString();
            return picture;
        }
    }
    if (data->hasImage())
        picture.image = qvariant_cast<QImage>(data->imageData());
    return picture;
}

void SetClipboardPicture(QImage image, const std::vector<unsigned char>& png) {
    QClipboard* board = Board();
    if (!board)
        return;
    auto* data = new QMimeData;
    data->setImageData(std::move(image));
    if (!png.empty())
        data->setData(QStringLiteral("image/png"),
                      QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
    // The clipboard takes ownership of `data`, so it is not deleted here.
    board->setMimeData(data);
}

// The connection ends when `context` is destroyed, so `changed` may use what lives as long as
// `context`.
void OnClipboardChanged(QObject* context, std::function<void()> changed) {
    if (QClipboard* board = Board())
        QObject::connect(board, &QClipboard::dataChanged, context, std::move(changed));
}

} // namespace platform
