#include "bench/profile_get.h"

#include <curl/curl.h>
#include <json/json.h>

#include <memory>

namespace bench {
namespace {

size_t Collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

bool Get(const ProfileGet& request, std::string& body) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-type: application/json");
  headers = curl_slist_append(headers, request.clientHeader.c_str());
  headers = curl_slist_append(headers, "Accept:");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  if (request.proxy) curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy->c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (request.share != nullptr) curl_easy_setopt(curl, CURLOPT_SHARE, request.share);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result == CURLE_OK && status == 200;
}

bool ReadsAsProfile(const std::string& body) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  if (!reader->parse(body.data(), body.data() + body.size(), &root, nullptr) || !root.isObject()) return false;
  const Json::Value& data = root["data"];
  std::string taken;
  for (const char* field : {"access_token", "cUserID", "fullname", "firstname", "lastname", "avatar"}) {
    if (data.isObject() && data[field].isString()) taken += data[field].asString();
  }
  return root["ret"].isInt() && root["ret"].asInt() == 0 && !taken.empty();
}

}  // namespace bench
