#include "services/host_name.hpp"

#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

namespace parlevo::services {
namespace {

constexpr const char* kInvalidName = "The server's name is not a valid host name";

struct IdnaDeleter {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};
struct SpoofDeleter {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// Both are read-only once made, and ICU lets several threads use them at once.
const UIDNA& idna()
{
    static const std::unique_ptr<UIDNA, IdnaDeleter> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UIDNA, IdnaDeleter> idna(uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII
                | UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_CHECK_CONTEXTO,
            &status));
        if (U_FAILURE(status) || !idna)
            throw std::runtime_error(std::string("ICU's IDNA could not be opened: ") + u_errorName(status));
        return idna;
    }();
    return *made;
}

// UTS #39's "highly restrictive" level: one script per label, or Latin with
// the scripts Chinese, Japanese and Korean are written in together.
const USpoofChecker& spoofChecker()
{
    static const std::unique_ptr<USpoofChecker, SpoofDeleter> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, SpoofDeleter> checker(uspoof_open(&status));
        uspoof_setChecks(checker.get(), USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS | USPOOF_INVISIBLE, &status);
        uspoof_setRestrictionLevel(checker.get(), USPOOF_HIGHLY_RESTRICTIVE);
        if (U_FAILURE(status) || !checker)
            throw std::runtime_error(std::string("ICU's spoof checker could not be opened: ") + u_errorName(status));
        return checker;
    }();
    return *made;
}

using Conversion = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*, UErrorCode*);

// One of ICU's name conversions, or nothing when the name breaks a rule.
std::optional<std::string> convert(Conversion conversion, std::string_view name)
{
    // A host name is at most 253 characters; anything far longer is no name.
    if (name.size() > 1024)
        return std::nullopt;
    std::string out(name.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const auto length = conversion(&idna(), name.data(), static_cast<int32_t>(name.size()), out.data(),
        static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();
    if (U_FAILURE(status) || info.errors != 0 || length < 0)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

} // namespace

bool isPlainText(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        return false;
    for (int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0)
            return false;
        switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            break;
        }
    }
    return true;
}

Result<std::string> lookupHostName(std::string_view host)
{
    const auto ascii = convert(uidna_nameToASCII_UTF8, host);
    // Back to Unicode also checks the punycode labels that were typed as such.
    const auto unicode = ascii ? convert(uidna_nameToUnicodeUTF8, *ascii) : std::nullopt;
    if (!ascii || !unicode || ascii->empty())
        return fail(kInvalidName);
    std::string_view rest = *unicode;
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        const auto label = rest.substr(0, dot);
        UErrorCode status = U_ZERO_ERROR;
        const auto found = uspoof_checkUTF8(&spoofChecker(), label.data(), static_cast<int32_t>(label.size()), nullptr, &status);
        if (U_FAILURE(status))
            return fail(kInvalidName);
        if (found != 0)
            return fail("The server's name mixes letters of different scripts (such as Latin and Cyrillic) or "
                        "digits of different systems, as look-alike addresses do");
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    return *ascii;
}

} // namespace parlevo::services
