#include "store/draft_json.h"

namespace mail {

namespace {

using json::Json;

// An empty string stays "" and only an absent value becomes null, so as_optional_text can tell the
// two apart on reading.
Json optional_text(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

host::Result<DraftAttachment> attachment_from_json(const Json& value) {
    // Without a minimum, open requires an array to hold exactly these four values in this order.
    // An object missing a key gets past it and is refused by the reads below.
    auto fields = json::Fields::open(value, "struct DraftAttachment",
                                     {"content_id", "filename", "mime", "size"});
    if (!fields) return host::Error{fields.error()};
    const json::Fields& f = fields.value();
    DraftAttachment out;
    for (auto [name, target] : {std::pair{"content_id", &out.content_id},
                                {"filename", &out.filename},
                                {"mime", &out.mime}}) {
        auto text = f.text(name);
        if (!text) return host::Error{text.error()};
        *target = text.value();
    }
    auto size = f.unsigned_integer("size");
    if (!size) return host::Error{size.error()};
    out.size = size.value();
    return out;
}

}  // namespace

Json draft_to_json(const DraftData& draft) {
    Json out = Json::object();
    out["to"] = draft.to.toStdString();
    out["cc"] = draft.cc.toStdString();
    out["bcc"] = draft.bcc.toStdString();
    out["subject"] = draft.subject.toStdString();
    out["body"] = draft.body.toStdString();
    out["html_body"] = optional_text(draft.html_body);
    out["calendar_ics"] = optional_text(draft.calendar_ics);
    out["attachments"] = attachments_to_json(draft.attachments);
    // Written only for a reply or forward, so every other draft keeps its
    // eight keys.
    if (draft.in_reply_to) out["in_reply_to"] = draft.in_reply_to->toStdString();
    if (!draft.references.isEmpty()) {
        Json ids = Json::array();
        for (const QString& id : draft.references)
            ids.push_back(id.toStdString());
        out["references"] = std::move(ids);
    }
    if (draft.forwards) out["forwards"] = draft.forwards->toStdString();
    if (!draft.from_account.isEmpty()) out["from_account"] = draft.from_account.toStdString();
    return out;
}

host::Result<DraftData> draft_from_json(const Json& value) {
    auto fields =
        json::Fields::open(value, "struct DraftData",
                           {"to", "cc", "bcc", "subject", "body", "html_body", "calendar_ics",
                            "attachments", "in_reply_to", "references", "forwards", "from_account"},
                           4);
    if (!fields) return host::Error{fields.error()};
    const json::Fields& f = fields.value();
    DraftData out;
    for (auto [name, target] : {std::pair{"to", &out.to},
                                {"cc", &out.cc},
                                {"bcc", &out.bcc},
                                {"subject", &out.subject}}) {
        auto text = f.text(name);
        if (!text) return host::Error{text.error()};
        *target = text.value();
    }
    if (const Json* body = f.find("body")) {
        auto text = json::as_text(*body);
        if (!text) return host::Error{text.error()};
        out.body = text.value();
    }
    for (auto [name, target] :
         {std::pair{"html_body", &out.html_body}, {"calendar_ics", &out.calendar_ics}}) {
        if (const Json* found = f.find(name)) {
            auto text = json::as_optional_text(*found);
            if (!text) return host::Error{text.error()};
            *target = text.value();
        }
    }
    if (const Json* attachments = f.find("attachments")) {
        auto list = attachments_from_json(*attachments);
        if (!list) return host::Error{list.error()};
        out.attachments = std::move(list.value());
    }
    if (const Json* parent = f.find("in_reply_to")) {
        auto text = json::as_optional_text(*parent);
        if (!text) return host::Error{text.error()};
        out.in_reply_to = text.value();
    }
    if (const Json* references = f.find("references")) {
        auto ids = references->is_null() ? host::Result<QStringList>(QStringList())
                                         : json::as_texts(*references);
        if (!ids) return host::Error{ids.error()};
        out.references = std::move(ids.value());
    }
    if (const Json* original = f.find("forwards")) {
        auto text = json::as_optional_text(*original);
        if (!text) return host::Error{text.error()};
        out.forwards = text.value();
    }
    if (const Json* from = f.find("from_account")) {
        auto text = json::as_optional_text(*from);
        if (!text) return host::Error{text.error()};
        out.from_account = text.value().value_or(QString());
    }
    return out;
}

Json attachments_to_json(const std::vector<DraftAttachment>& attachments) {
    Json out = Json::array();
    for (const auto& a : attachments) {
        Json item = Json::object();
        item["content_id"] = a.content_id.toStdString();
        item["filename"] = a.filename.toStdString();
        item["mime"] = a.mime.toStdString();
        // Stored as an unsigned number, the one kind as_unsigned accepts when the record is read
        // back.
        item["size"] = a.size;
        out.push_back(std::move(item));
    }
    return out;
}

host::Result<std::vector<DraftAttachment>> attachments_from_json(const Json& value) {
    if (!value.is_array()) return json::invalid_type(value, "a sequence");
    std::vector<DraftAttachment> out;
    // One bad record rejects the whole list; none is skipped.
    for (const auto& item : value) {
        auto attachment = attachment_from_json(item);
        if (!attachment) return host::Error{attachment.error()};
        out.push_back(std::move(attachment.value()));
    }
    return out;
}

std::string attachments_text(const std::vector<DraftAttachment>& attachments) {
    return json::compact(attachments_to_json(attachments));
}

}  // namespace mail
