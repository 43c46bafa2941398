#include "media/XmlEvents.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
// The entity expansion bounds are declared only for an expat built with DTD support, as distributions
// build it; a library without it fails the link rather than parse unbounded.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale {

namespace {

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Input handed to expat at a time, and elements between two questions to the caller's stop.
constexpr std::size_t parseChunkBytes = 64 * 1024;
constexpr std::size_t stopCheckInterval = 1024;
constexpr unsigned long long entityExpansionThreshold = 1024 * 1024;
constexpr float maximumEntityAmplification = 4.0F;

struct ParseState {
    XML_Parser parser = nullptr;
    XmlEventHandler* handler = nullptr;
    const std::function<bool()>* shouldStop = nullptr;
    std::size_t depth = 0;
    std::size_t elements = 0;
    bool inCdata = false;
    bool refused = false;
};

bool stopAsked(const ParseState& state) {
    return *state.shouldStop && (*state.shouldStop)();
}

void refuse(ParseState& state) {
    state.refused = true;
    XML_StopParser(state.parser, XML_FALSE);
}

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(data);
    if (state->refused) {
        return;
    }
    ++state->elements;
    if (++state->depth > maximumXmlDepth || state->elements > maximumXmlElements ||
        (state->elements % stopCheckInterval == 0 && stopAsked(*state))) {
        refuse(*state);
        return;
    }
    XmlAttributes list;
    for (const XML_Char** a = attributes; a && a[0]; a += 2) {
        list.emplace_back(a[0], a[1]);
    }
    state->handler->startElement(name, list);
}

void onEnd(void* data, const XML_Char* name) {
    auto* state = static_cast<ParseState*>(data);
    if (state->refused) {
        return;
    }
    --state->depth;
    state->handler->endElement(name);
}

void onCharacters(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    if (!state->inCdata && !state->refused && length > 0) {
        state->handler->characters(std::string_view(text, static_cast<std::size_t>(length)));
    }
}

void onCdataStart(void* data) {
    static_cast<ParseState*>(data)->inCdata = true;
}

void onCdataEnd(void* data) {
    static_cast<ParseState*>(data)->inCdata = false;
}

} // namespace

bool parseXmlEvents(std::string_view document, XmlEventHandler& handler,
                    const std::function<bool()>& shouldStop) {
    if (document.size() > maximumSidecarBytes) {
        return false;
    }
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        return false;
    }
    ParseState state{parser.get(), &handler, &shouldStop};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), &onStart, &onEnd);
    XML_SetCharacterDataHandler(parser.get(), &onCharacters);
    XML_SetCdataSectionHandler(parser.get(), &onCdataStart, &onCdataEnd);
    // No external entity handler and no parameter entity parsing: an external DTD or entity is never
    // loaded, its references are skipped. Internal entities expand, but only so far: past the threshold,
    // output more than a few times the document's own bytes fails the parse (billion laughs).
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    if (!XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), entityExpansionThreshold) ||
        !XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), maximumEntityAmplification)) {
        return false;
    }
    std::size_t offset = 0;
    do {
        if (stopAsked(state)) {
            return false;
        }
        const std::size_t length = std::min(parseChunkBytes, document.size() - offset);
        const bool last = offset + length == document.size();
        if (XML_Parse(parser.get(), document.data() + offset, static_cast<int>(length),
                      last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK ||
            state.refused) {
            return false;
        }
        offset += length;
    } while (offset < document.size());
    return true;
}

std::optional<std::string> readSidecarDocument(const std::filesystem::path& file) {
    const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > maximumSidecarBytes) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > maximumSidecarBytes) {
            return std::nullopt;
        }
    }
}

} // namespace brimvale
