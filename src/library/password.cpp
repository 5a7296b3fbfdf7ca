#include "library/password.h"

#include <QtGlobal>

namespace library {

namespace {

constexpr const char* kDefaultPassword = "Rq4tLm7Xa2";
constexpr const char* kSetting = "MELOVA_DB_PASSWORD";
constexpr char16_t kEscape = 0xDC00;  // + a byte of 0x80..0xFF

// The length of the well-formed UTF-8 sequence at s[i], or 0 (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF).
int sequenceAt(const QByteArray& s, qsizetype i, char32_t* out) {
    const auto byte = [&](qsizetype k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned b0 = byte(i);
    const auto tail = [&](qsizetype k) { return (byte(k) & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && tail(i + 1)) {
        *out = ((b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && tail(i + 1) && tail(i + 2)) {
        const char32_t c = ((b0 & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
        *out = c;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && tail(i + 1) && tail(i + 2) && tail(i + 3)) {
        const char32_t c = ((b0 & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
                           (byte(i + 3) & 0x3F);
        if (c < 0x10000 || c > 0x10FFFF) return 0;
        *out = c;
        return 4;
    }
    return 0;
}

}  // namespace

QString passwordFromBytes(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int n = sequenceAt(bytes, i, &c);
        if (n == 0) {
            text.append(QChar(char16_t(kEscape + static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        text.append(QString::fromUcs4(&c, 1));
        i += n;
    }
    return text;
}

QByteArray passwordBytes(const QString& password) {
    QByteArray out;
    out.reserve(password.size());
    const qsizetype n = password.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = password[i].unicode();
        const bool pairStart = QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(password[i + 1].unicode());
        if (pairStart) {
            out += password.mid(i, 2).toUtf8();
            ++i;
        } else if (u >= kEscape + 0x80 && u <= kEscape + 0xFF) {
            out += char(u - kEscape);  // a byte that was not text, as it was
        } else {
            out += QString(QChar(u)).toUtf8();
        }
    }
    return out;
}

QString passwordSetting() {
    const QByteArray value = qgetenv(kSetting);
    return value.isEmpty() ? QString::fromLatin1(kDefaultPassword) : passwordFromBytes(value);
}

QString passwordSettingNote() {
    if (!qEnvironmentVariableIsSet(kSetting) || !qEnvironmentVariableIsEmpty(kSetting)) return QString();
    return QStringLiteral(
        "MELOVA_DB_PASSWORD が空です。空のパスワードは使えないため、既定のパスワードでデータベースファイルを開きます。");
}

}  // namespace library
