// The request of the plain loop made through libcurl, the HTTP client the
// library's POSIX channel is built on: one easy handle kept and reset between
// requests, HTTP/1.0 through the server as proxy, a new connection each time.
// It shows what the client itself adds to a request, with nothing of the
// library around it.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace qor::bench {

class CurlRequester {
public:
    CurlRequester() : global_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK), easy_(curl_easy_init()) {}
    ~CurlRequester() {
        if (easy_ != nullptr) curl_easy_cleanup(easy_);
        if (global_) curl_global_cleanup();
    }
    CurlRequester(const CurlRequester&) = delete;
    CurlRequester& operator=(const CurlRequester&) = delete;

    // One request of about a report's length, read to the end of the answer.
    // False on any failure or another status than 200.
    bool Request(std::uint16_t port) {
        if (easy_ == nullptr) return false;
        const std::string proxy = "127.0.0.1:" + std::to_string(port);
        curl_easy_reset(easy_);
        curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Discard);
        long status = 0;
        return curl_easy_perform(easy_) == CURLE_OK &&
               curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }

private:
    static std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

    bool global_;
    CURL* easy_;
    const std::string url_ = "http://reports.example/?q=" + std::string(400, 'Q');
};

}  // namespace qor::bench
