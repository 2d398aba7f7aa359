#include "platform/webstore/webstore.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netdb.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace platform::webstore {
namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string percentEncode(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const auto digit = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            const int hi = digit(s[i + 1]), lo = digit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

[[noreturn]] void invalid(std::string_view, const char* why) {
    throw Error(E_INVALIDARG, "The parameter is incorrect. (" + std::string(why) + ")", "webstore");
}

std::string xmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool loopbackAddress(const sockaddr* a) {
    if (a->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 24) == 127;
    if (a->sa_family == AF_INET6) {
        const auto* in6 = &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(in6)) return true;
        return IN6_IS_ADDR_V4MAPPED(in6) && in6->s6_addr[12] == 127;
    }
    return false;
}

// The connection made for a Basic request over http must really end at a loopback address.
int onlyLoopback(void*, char* primaryIp, char*, int, int) {
    unsigned char buf[sizeof(in6_addr)];
    if (inet_pton(AF_INET, primaryIp, buf) == 1)
        return buf[0] == 127 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
    if (inet_pton(AF_INET6, primaryIp, buf) == 1) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        std::memcpy(&a.sin6_addr, buf, sizeof a.sin6_addr);
        return loopbackAddress(reinterpret_cast<sockaddr*>(&a)) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_ABORT;
}

struct Answer {
    long status = 0;
    std::string body;
};

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

const char* reasonPhrase(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 415:
            return "Unsupported Media Type";
        case 423:
            return "Locked";
        case 500:
            return "Internal Server Error";
        case 507:
            return "Insufficient Storage";
        default:
            return "Unexpected answer";
    }
}

[[noreturn]] void statusError(long status, bool creating) {
    const std::string http = " (HTTP " + std::to_string(status) + " " + reasonPhrase(status) + ")";
    if (status == 401 || status == 403) throw Error(E_ACCESSDENIED, "Access is denied." + http, "webstore");
    if (creating && status == 405)
        throw Error(E_ALREADY_EXISTS, "Cannot create a file when that file already exists." + http,
                    "webstore");
    if (status == 404 || status == 409)
        throw Error(E_PATH_NOT_FOUND, "The system cannot find the path specified." + http, "webstore");
    throw Error(E_FAIL, "Unspecified error" + http, "webstore");
}

Answer request(const Settings& settings, const char* method, std::string_view url, const std::string& body,
               int depth) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::string target = RequestUrl(url, settings);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw Error(E_FAIL, "Unspecified error (no HTTP client)", "webstore");
    CURL* c = curl.get();
    Answer answer;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=\"utf-8\"");
    if (depth >= 0) headers = curl_slist_append(headers, ("Depth: " + std::to_string(depth)).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");  // the store is always reached directly
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!settings.user.empty()) {
        const bool tls = target.rfind("https:", 0) == 0;
        if (tls) {
            curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        } else if (BasicAuthenticationAllowed(target)) {
            curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, onlyLoopback);
        } else {
            curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANYSAFE);
        }
        curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
    }
    if (!body.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        throw Error(
            E_RESOURCE_NOT_FOUND,
            std::string("The system cannot locate the resource specified. (") + curl_easy_strerror(rc) + ")",
            "webstore");
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

bool isDav(xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), "DAV:") == 0 &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

std::string text(xmlNode* n) {
    xmlChar* t = xmlNodeGetContent(n);
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return s;
}

// Statuses "HTTP/1.1 200 OK" -> 200.
long statusOf(const std::string& line) {
    const auto sp = line.find(' ');
    return sp == std::string::npos ? 0 : std::atol(line.c_str() + sp + 1);
}

struct Multistatus {
    std::vector<Resource> resources;
    long worstStatus = 200;  // first propstat status other than 200
};

Multistatus parseMultistatus(const std::string& body) {
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(body.data(), static_cast<int>(body.size()), "multistatus.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc) throw Error(E_FAIL, "Unspecified error (unreadable multistatus answer)", "webstore");
    Multistatus ms;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || !isDav(root, "multistatus"))
        throw Error(E_FAIL, "Unspecified error (unreadable multistatus answer)", "webstore");
    for (xmlNode* r = root->children; r; r = r->next) {
        if (!isDav(r, "response")) continue;
        Resource res;
        for (xmlNode* c = r->children; c; c = c->next) {
            if (isDav(c, "href")) {
                res.href = text(c);
            } else if (isDav(c, "propstat")) {
                long status = 0;
                xmlNode* prop = nullptr;
                for (xmlNode* p = c->children; p; p = p->next) {
                    if (isDav(p, "status")) status = statusOf(text(p));
                    if (isDav(p, "prop")) prop = p;
                }
                if (status != 200) {
                    if (ms.worstStatus == 200) ms.worstStatus = status;
                    continue;
                }
                for (xmlNode* p = prop ? prop->children : nullptr; p; p = p->next) {
                    if (p->type != XML_ELEMENT_NODE) continue;
                    if (isDav(p, "resourcetype")) {
                        for (xmlNode* t = p->children; t; t = t->next)
                            if (isDav(t, "collection")) res.collection = true;
                    }
                    res.properties.push_back(
                        {p->ns && p->ns->href ? reinterpret_cast<const char*>(p->ns->href) : "",
                         reinterpret_cast<const char*>(p->name), text(p)});
                }
            }
        }
        std::string path = res.href;
        if (const auto scheme = path.find("://"); scheme != std::string::npos) {
            const auto slash = path.find('/', scheme + 3);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        while (!path.empty() && path.back() == '/') path.pop_back();
        while (!path.empty() && path.front() == '/') path.erase(0, 1);
        res.path = percentDecode(path);
        res.name = res.path.substr(res.path.rfind('/') + 1);
        ms.resources.push_back(std::move(res));
    }
    return ms;
}

}  // namespace

std::string RequestUrl(std::string_view url, const Settings& settings) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) invalid(url, "not an http URL");
    std::string scheme(url.substr(0, sep));
    for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (scheme != "http" && scheme != "https") invalid(url, "not an http URL");
    const std::string_view rest = url.substr(sep + 3);
    const auto pathStart = rest.find_first_of("/\\");
    const std::string_view authority = rest.substr(0, pathStart);
    const std::string_view path = pathStart == std::string_view::npos ? "" : rest.substr(pathStart);

    std::string host;
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) invalid(url, "bad host");
        host = std::string(authority.substr(0, close + 1));
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') invalid(url, "bad host");
            port = std::string(authority.substr(close + 2));
        }
    } else {
        const auto colon = authority.find(':');
        host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = std::string(authority.substr(colon + 1));
    }
    if (host.empty()) invalid(url, "no host");
    for (unsigned char ch : host)
        if (!(std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_' || ch == '[' || ch == ']' || ch == ':'))
            invalid(url, "bad host");
    for (unsigned char ch : port)
        if (!std::isdigit(ch)) invalid(url, "bad port");
    if (settings.port > 0) port = std::to_string(settings.port);

    std::string out = scheme + "://" + host + (port.empty() ? "" : ":" + port);
    std::string segment;
    bool any = false;
    const auto flush = [&] {
        if (segment.empty()) return;
        if (segment == "." || segment == "..") invalid(url, "relative segment");
        out += "/" + percentEncode(segment);
        segment.clear();
        any = true;
    };
    for (char ch : path) {
        if (ch == '/' || ch == '\\') {
            flush();
        } else {
            segment += ch;
        }
    }
    const bool trailing = !path.empty() && (path.back() == '/' || path.back() == '\\');
    flush();
    if (!any || trailing) out += "/";
    return out;
}

bool BasicAuthenticationAllowed(std::string_view url) {
    const std::string target = RequestUrl(url, {});
    if (target.rfind("https:", 0) == 0) return true;
    const std::string authority = target.substr(7, target.find('/', 7) - 7);  // "host[:port]"
    std::string host;
    if (authority.front() == '[') {
        host = authority.substr(1, authority.find(']') - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    bool loopback = true;
    for (const addrinfo* a = found; a; a = a->ai_next) loopback = loopback && loopbackAddress(a->ai_addr);
    freeaddrinfo(found);
    return loopback;
}

std::string Resource::value(std::string_view ns, std::string_view localName) const {
    for (const auto& p : properties)
        if (p.ns == ns && p.name == localName) return p.value;
    return {};
}

bool Resource::has(std::string_view ns, std::string_view localName) const {
    for (const auto& p : properties)
        if (p.ns == ns && p.name == localName) return true;
    return false;
}

void Client::mkcol(std::string_view url) {
    const Answer a = request(settings_, "MKCOL", url, "", -1);
    if (a.status != 201) statusError(a.status, true);
}

void Client::proppatch(std::string_view url, const std::vector<Property>& set) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:propertyupdate xmlns:D=\"DAV:\"><D:set><D:prop>";
    for (const auto& p : set) {
        body += "<p:" + p.name + " xmlns:p=\"" + xmlEscape(p.ns) + "\">" + xmlEscape(p.value) +
                "</p:" + p.name + ">";
    }
    body += "</D:prop></D:set></D:propertyupdate>";
    const Answer a = request(settings_, "PROPPATCH", url, body, -1);
    if (a.status != 207 && a.status != 200) statusError(a.status, false);
    if (a.status == 207) {
        const Multistatus ms = parseMultistatus(a.body);
        if (ms.worstStatus != 200) statusError(ms.worstStatus, false);
    }
}

std::vector<Resource> Client::propfind(std::string_view url, int depth, const std::vector<Property>& names) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/>";
    for (const auto& p : names) body += "<p:" + p.name + " xmlns:p=\"" + xmlEscape(p.ns) + "\"/>";
    body += "</D:prop></D:propfind>";
    const Answer a = request(settings_, "PROPFIND", url, body, depth);
    if (a.status != 207) statusError(a.status, false);
    return parseMultistatus(a.body).resources;
}

void Folder::SaveTo(std::string_view url) {
    // The store reads "\" like "/", so a name holding either would become a folder inside
    // another one: a folder of the top level is exactly one segment below "public".
    const auto sep = url.find("://");
    const auto pathStart = sep == std::string_view::npos ? sep : url.find_first_of("/\\", sep + 3);
    std::string_view path = pathStart == std::string_view::npos ? "" : url.substr(pathStart);
    const auto skipSeparators = [&] {
        while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
    };
    skipSeparators();
    if (path.substr(0, 7) != "public/" && path.substr(0, 7) != "public\\") invalid(url, "not a public folder");
    path.remove_prefix(7);
    skipSeparators();
    const std::string name(path);
    if (name.empty()) invalid(url, "no folder name");
    if (name.find_first_of("/\\") != std::string::npos)
        invalid(url, ("the folder name '" + name + "' holds a path separator").c_str());
    client_.mkcol(url);
    client_.proppatch(url, {{kFolderNs, "description", Description}, {kDavNs, "contentclass", ContentClass}});
}

}  // namespace platform::webstore
