/*
 * Computes MD5 digests as lowercase hex through Qt's QCryptographicHash, for data fed piece by
 * piece, for a file and for bytes already in memory. The Qt hash sits inside Impl, so md5.h itself
 * names no Qt type.
 */
#include "serial_lib/file_transfer/md5.h"

#include "serial_lib/base/texts.h"
#include "serial_lib/base/utf8.h"
#include "serial_lib/base/utf8_path.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace lora {

struct Md5::Impl {
    QCryptographicHash hash{QCryptographicHash::Md5};
};

Md5::Md5() : d_(std::make_unique<Impl>()) {}

// Defaulted here, where Impl is complete: the unique_ptr could not delete it from the header.
Md5::~Md5() = default;

void Md5::add(BytesView data)
{
    d_->hash.addData(QByteArrayView(data.data(), static_cast<qsizetype>(data.size())));
}

std::string Md5::hex() const
{
    return d_->hash.result().toHex().toStdString();
}

std::string file_md5(const std::string& path)
{
    // through the path's own bytes: a name that is not valid UTF-8 still opens
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in)
        throw std::runtime_error(fill(ltr("link", "無法讀取 %1: %2"), {utf8_replace_invalid(path), std::strerror(errno)}));
    QCryptographicHash hash(QCryptographicHash::Md5);
    std::vector<char> block(65536);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually comes short, so only gcount() bytes are hashed: a file of 100000
        // bytes gives 65536, then 34464.
        const auto n = in.gcount();
        if (n > 0)
            hash.addData(QByteArrayView(block.data(), static_cast<qsizetype>(n)));
    }
    // Reaching the end sets failbit too, so bad() alone tells a read error from a normal end.
    if (in.bad())
        throw std::runtime_error(fill(ltr("link", "無法讀取 %1"), {utf8_replace_invalid(path)}));
    return hash.result().toHex().toStdString();
}

std::string bytes_md5(BytesView data)
{
    return QCryptographicHash::hash(QByteArrayView(data.data(), static_cast<qsizetype>(data.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

}  // namespace lora
