#include "config.hpp"

namespace zorvane::page {

AssetTable::AssetTable(std::span<const Asset> assets) : assets_(assets) {
    index_.reserve(assets.size());
    for (const Asset& asset : assets) index_.emplace(asset.key, &asset);
}

const Asset* AssetTable::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second;
}

WindowConfiguration make_configuration(std::span<const Asset> assets, std::span<const std::string_view> hashes) {
    WindowConfiguration config;
    config.product_name = product_name;
    config.version = product_version;
    config.identifier = app_identifier;
    config.policy = page_policy;
    config.assets = AssetTable(assets);
    config.script_hashes.assign(hashes.begin(), hashes.end());
    return config;
}

}  // namespace zorvane::page
