#include "engine/decode/gmime_support.h"

#include <mutex>

namespace mail {

void ensure_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GMimeParserOptions* parser_options() {
    static GMimeParserOptions* options = [] {
        ensure_gmime();
        GMimeParserOptions* made = g_mime_parser_options_new();
        const char* fallback[] = {"utf-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(made, fallback);
        return made;
    }();
    return options;
}

QByteArray part_content_view(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) return {};
    // One buffer per thread, emptied and reused: decoding part after part then
    // does not grow a fresh buffer from nothing each time. A buffer left large
    // by a big part is given back at the next call.
    static constexpr guint kKeptBufferBytes = 4 * 1024 * 1024;
    thread_local GPtr<GMimeStream> sink(g_mime_stream_mem_new());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    if (bytes->len > kKeptBufferBytes) {
        sink.reset(g_mime_stream_mem_new());
        bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    }
    g_byte_array_set_size(bytes, 0);
    g_mime_stream_reset(sink.get());
    g_mime_data_wrapper_write_to_stream(wrapper, sink.get());
    bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data),
                                   static_cast<qsizetype>(bytes->len));
}

QByteArray part_content(GMimePart* part) {
    const QByteArray view = part_content_view(part);
    return QByteArray(view.constData(), view.size());  // a deep copy: the view is reused
}

QByteArray raw_header(GMimeObject* object, const char* name, bool* present) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
    if (present) *present = header != nullptr;
    if (!header) return {};
    const char* raw = g_mime_header_get_raw_value(header);
    if (!raw) return {};
    QByteArray value(raw);
    // Unfolding removes the line break only; the white space after it stays.
    if (value.contains('\n') || value.contains('\r')) {
        value.removeIf([](char c) { return c == '\n' || c == '\r'; });
    }
    return value.trimmed();
}

}  // namespace mail
