#pragma once
#include <QString>
#include <cstdint>
#include <stdexcept>

// A failure of a platform service (compound files above all): the status code the service
// reports and the system's message for it.
class EPlatformError : public std::runtime_error {
public:
    EPlatformError(uint32_t ACode, const QString &AMessage)
        : std::runtime_error(AMessage.toStdString()), FCode(ACode), FMessage(AMessage) {}
    uint32_t Code() const { return FCode; }
    QString Message() const { return FMessage; }
private:
    uint32_t FCode;
    QString FMessage;
};

// The silent abort: the programs' top level swallows it without a message.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

class ECompressionError : public std::runtime_error {
public:
    explicit ECompressionError(const QString &AMessage) : std::runtime_error(AMessage.toStdString()) {}
};

class EDecompressionError : public std::runtime_error {
public:
    explicit EDecompressionError(const QString &AMessage) : std::runtime_error(AMessage.toStdString()) {}
};

// A file that cannot be opened or read where the caller must hear of it.
class EFOpenError : public std::runtime_error {
public:
    explicit EFOpenError(const QString &AMessage) : std::runtime_error(AMessage.toStdString()) {}
};

// The line list's index error.
class EListError : public std::out_of_range {
public:
    explicit EListError(const QString &AMessage) : std::out_of_range(AMessage.toStdString()) {}
};
