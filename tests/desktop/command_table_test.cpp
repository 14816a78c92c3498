// The table every subsystem declares its commands into.

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "app/dispatcher.hpp"
#include "app/tasks.hpp"
#include "command_registry.hpp"
#include "support/null_platform.hpp"

namespace orvane {
namespace {

TEST(CommandTable, DeclaresSeventyUniqueCommandsWithDocumentedRunModes) {
    testing::NullPlatform platform;
    app::TaskPool pool(1);
    app::Dispatcher dispatcher(platform, pool);
    register_all_commands(dispatcher);
    const auto& table = dispatcher.commands();
    ASSERT_EQ(table.size(), 70u);
    std::set<std::string_view> names;
    for (const auto& spec : table) names.insert(spec.name);
    EXPECT_EQ(names.size(), 70u);
    // The key-deriving commands stay inline; dialogs and AWS calls are spawned.
    for (const char* name : {"vault_initialize", "vault_unlock", "vault_change_password",
                             "backup_preview", "backup_restore"})
        EXPECT_EQ(dispatcher.find(name)->runs, app::RunMode::Inline) << name;
    for (const char* name : {"backup_pick_file", "backup_create", "export_save", "profiles_list",
                             "biometric_unlock", "reconcile_sweep"})
        EXPECT_EQ(dispatcher.find(name)->runs, app::RunMode::Spawned) << name;
    EXPECT_FALSE(dispatcher.find("policy_preview")->needs_state);
    EXPECT_TRUE(dispatcher.find("settings_get")->needs_state);
}

}  // namespace
}  // namespace orvane
