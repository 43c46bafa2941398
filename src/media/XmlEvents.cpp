#include "media/XmlEvents.h"

#include "platform/UniqueFd.h"

#include <cerrno>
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

struct ParseState {
    XML_Parser parser = nullptr;
    XmlEventHandler* handler = nullptr;
    bool inCdata = false;
    bool refused = false;
};

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(data);
    XmlAttributes list;
    for (const XML_Char** a = attributes; a && a[0]; a += 2) {
        list.emplace_back(a[0], a[1]);
    }
    state->handler->startElement(name, list);
}

void onEnd(void* data, const XML_Char* name) {
    static_cast<ParseState*>(data)->handler->endElement(name);
}

void onCharacters(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    if (!state->inCdata && length > 0) {
        state->handler->characters(std::string_view(text, static_cast<std::size_t>(length)));
    }
}

void onCdataStart(void* data) {
    static_cast<ParseState*>(data)->inCdata = true;
}

void onCdataEnd(void* data) {
    static_cast<ParseState*>(data)->inCdata = false;
}

void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* state = static_cast<ParseState*>(data);
    state->refused = true;
    XML_StopParser(state->parser, XML_FALSE);
}

} // namespace

bool parseXmlEvents(std::string_view document, XmlEventHandler& handler) {
    if (document.size() > maximumSidecarBytes) {
        return false;
    }
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        return false;
    }
    ParseState state{parser.get(), &handler};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), &onStart, &onEnd);
    XML_SetCharacterDataHandler(parser.get(), &onCharacters);
    XML_SetCdataSectionHandler(parser.get(), &onCdataStart, &onCdataEnd);
    XML_SetStartDoctypeDeclHandler(parser.get(), &onDoctype);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    const auto status = XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
    return status == XML_STATUS_OK && !state.refused;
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
