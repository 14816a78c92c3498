import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import * as api from "./api";
import { AppError } from "./errors";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});

const cfg = { template: "read_only" };
// Every operation: how the screens call it, the command it sends and the exact argument object.
const table: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ["vault.status", () => api.vaultApi.status(), "vault_status", {}],
  ["vault.passwordStrength", () => api.vaultApi.passwordStrength("p"), "vault_password_strength", { password: "p" }],
  ["vault.initialize", () => api.vaultApi.initialize("p"), "vault_initialize", { password: "p" }],
  ["vault.unlock", () => api.vaultApi.unlock("p"), "vault_unlock", { password: "p" }],
  ["vault.lock", () => api.vaultApi.lock(), "vault_lock", {}],
  ["vault.touch", () => api.vaultApi.touch(), "vault_touch", {}],
  ["vault.changePassword", () => api.vaultApi.changePassword("a", "b"), "vault_change_password",
    { currentPassword: "a", newPassword: "b" }],
  ["vault.biometricEnable", () => api.vaultApi.biometricEnable(), "biometric_enable", {}],
  ["vault.biometricDisable", () => api.vaultApi.biometricDisable(), "biometric_disable", {}],
  ["vault.biometricUnlock", () => api.vaultApi.biometricUnlock(), "biometric_unlock", {}],
  ["vault.backupCreate", () => api.vaultApi.backupCreate("b"), "backup_create", { backupPassword: "b" }],
  ["vault.backupPickFile", () => api.vaultApi.backupPickFile(), "backup_pick_file", {}],
  ["vault.backupPreview", () => api.vaultApi.backupPreview("b"), "backup_preview", { backupPassword: "b" }],
  ["vault.backupRestore", () => api.vaultApi.backupRestore("b"), "backup_restore", { backupPassword: "b" }],
  ["settings.get", () => api.settingsApi.get(), "settings_get", {}],
  ["settings.update", () => api.settingsApi.update({ theme: "light" } as never), "settings_update",
    { settings: { theme: "light" } }],
  ["workspaces.list", () => api.workspacesApi.list(), "workspaces_list", {}],
  ["workspaces.create", () => api.workspacesApi.create({ name: "n", description: "", color: "#f59e0b" }),
    "workspace_create", { input: { name: "n", description: "", color: "#f59e0b" } }],
  ["workspaces.update", () => api.workspacesApi.update("w1", { name: "n", description: "d", color: "c" }),
    "workspace_update", { id: "w1", input: { name: "n", description: "d", color: "c" } }],
  ["workspaces.delete", () => api.workspacesApi.delete("w1"), "workspace_delete", { id: "w1" }],
  ["accounts.list", () => api.accountsApi.list(), "accounts_list", {}],
  ["accounts.create", () => api.accountsApi.create({ a: 1 } as never), "account_create", { input: { a: 1 } }],
  ["accounts.connect", () => api.accountsApi.connect("a1"), "account_connect", { id: "a1", options: null }],
  ["accounts.connect mfa", () => api.accountsApi.connect("a1", { mfaCode: "123456" } as never), "account_connect",
    { id: "a1", options: { mfaCode: "123456" } }],
  ["accounts.disconnect", () => api.accountsApi.disconnect("a1"), "account_disconnect", { id: "a1" }],
  ["accounts.update", () => api.accountsApi.update("a1", { x: 1 } as never), "account_update", { id: "a1", input: { x: 1 } }],
  ["accounts.remove", () => api.accountsApi.remove("a1"), "account_remove", { id: "a1" }],
  ["accounts.profiles", () => api.accountsApi.profiles(), "profiles_list", {}],
  ["accounts.ssoStart", () => api.accountsApi.ssoStart("https://x", "eu-west-1"), "sso_start",
    { startUrl: "https://x", ssoRegion: "eu-west-1" }],
  ["accounts.ssoPoll", () => api.accountsApi.ssoPoll("f"), "sso_poll", { flowId: "f" }],
  ["accounts.ssoAccounts", () => api.accountsApi.ssoAccounts("f"), "sso_accounts", { flowId: "f" }],
  ["accounts.ssoCancel", () => api.accountsApi.ssoCancel("f"), "sso_cancel", { flowId: "f" }],
  ["accounts.ssoComplete", () => api.accountsApi.ssoComplete({ flowId: "f" } as never), "sso_complete",
    { input: { flowId: "f" } }],
  ["accounts.permissionRequirements", () => api.accountsApi.permissionRequirements(), "permission_requirements", {}],
  ["buckets.cached all", () => api.bucketsApi.cached(null), "buckets_cached", { accountPk: null }],
  ["buckets.cached one", () => api.bucketsApi.cached("a1"), "buckets_cached", { accountPk: "a1" }],
  ["buckets.discover", () => api.bucketsApi.discover("a1"), "buckets_discover", { accountPk: "a1" }],
  ["buckets.inspect", () => api.bucketsApi.inspect("a1", "b"), "bucket_inspect", { accountPk: "a1", name: "b" }],
  ["policy.preview", () => api.policyApi.preview(cfg), "policy_preview", { config: cfg }],
  ["policy.actions", () => api.policyApi.actions(), "policy_actions", {}],
  ["policy.templates", () => api.policyApi.templates(), "policy_templates", {}],
  ["policy.boundaries", () => api.policyApi.boundaries("a1"), "boundaries_list", { accountPk: "a1" }],
  ["credentials.list", () => api.credentialsApi.list(), "credentials_list", {}],
  ["credentials.get", () => api.credentialsApi.get("c"), "credential_get", { id: "c" }],
  ["credentials.provision", () => api.credentialsApi.provision({ r: 1 }), "credential_provision",
    { request: { r: 1 } }],
  ["credentials.resume", () => api.credentialsApi.resume("c"), "credential_resume", { id: "c" }],
  ["credentials.cleanup", () => api.credentialsApi.cleanup("c", true), "credential_cleanup",
    { id: "c", deleteLocalRecord: true }],
  ["credentials.refresh", () => api.credentialsApi.refresh("c"), "credential_refresh", { id: "c" }],
  ["credentials.updateMetadata", () => api.credentialsApi.updateMetadata("c", { name: "n" } as never, null),
    "credential_update_metadata", { id: "c", metadata: { name: "n" }, rotationDueAt: null }],
  ["credentials.forgetLocal", () => api.credentialsApi.forgetLocal("c"), "credential_forget_local", { id: "c" }],
  ["credentials.revealSecret", () => api.credentialsApi.revealSecret("k"), "key_reveal_secret", { keyId: "k" }],
  ["credentials.copy", () => api.credentialsApi.copy("k", "secret"), "key_copy", { keyId: "k", field: "secret" }],
  ["credentials.setActive", () => api.credentialsApi.setActive("k", false), "key_set_active",
    { keyId: "k", active: false }],
  ["credentials.deleteKey", () => api.credentialsApi.deleteKey("k"), "key_delete", { keyId: "k" }],
  ["credentials.testKey", () => api.credentialsApi.testKey("k"), "key_test", { keyId: "k" }],
  ["credentials.rotationStatus", () => api.credentialsApi.rotationStatus("c"), "rotation_status", { id: "c" }],
  ["credentials.rotationCreateKey", () => api.credentialsApi.rotationCreateKey("c"), "rotation_create_key",
    { id: "c" }],
  ["credentials.policyChangePreview", () => api.credentialsApi.policyChangePreview("c", cfg, true),
    "policy_change_preview", { id: "c", config: cfg, checkRemote: true }],
  ["credentials.policyUpdate", () => api.credentialsApi.policyUpdate("c", cfg, true, false), "policy_update",
    { id: "c", config: cfg, acknowledgeWidening: true, overwriteDrift: false }],
  ["credentials.policyAdoptRemote", () => api.credentialsApi.policyAdoptRemote("c"), "policy_adopt_remote",
    { id: "c" }],
  ["credentials.deletionPlan", () => api.credentialsApi.deletionPlan("c"), "deletion_plan", { id: "c" }],
  ["credentials.deleteUser", () => api.credentialsApi.deleteUser("c", true, false), "credential_delete_user",
    { id: "c", removeDependencies: true, deleteLocalRecord: false }],
  ["credentials.exportRender", () => api.credentialsApi.exportRender("k", "json"), "export_render",
    { keyId: "k", format: "json" }],
  ["credentials.exportCopy", () => api.credentialsApi.exportCopy("k", "shell"), "export_copy",
    { keyId: "k", format: "shell" }],
  ["credentials.exportSave", () => api.credentialsApi.exportSave("k", "aws_cli"), "export_save",
    { keyId: "k", format: "aws_cli" }],
  ["insights.trailEvents", () => api.insightsApi.trailEvents("k"), "trail_events", { keyId: "k" }],
  ["insights.lint", () => api.insightsApi.lint("c"), "credential_lint", { id: "c" }],
  ["insights.sweep", () => api.insightsApi.sweep(), "reconcile_sweep", {}],
  ["insights.lastSweep", () => api.insightsApi.lastSweep(), "reconcile_last", {}],
  ["audit.list", () => api.auditApi.list({ search: null, action: null, workspaceId: null, awsAccountId: null, limit: 100 }),
    "audit_list", { query: { search: null, action: null, workspaceId: null, awsAccountId: null, limit: 100 } }],
  ["audit.actions", () => api.auditApi.actions(), "audit_actions", {}],
  ["dashboard.get", () => api.dashboardApi.get(), "dashboard_get", {}],
];

describe("command groups", () => {
  it.each(table)("%s sends %s", async (_name, run, cmd, args) => {
    host.on(cmd, { answer: cmd });
    await expect(run()).resolves.toEqual({ answer: cmd });
    expect(host.calls).toEqual([{ cmd, args }]);
  });

  it("cover the program's 70 commands", () => {
    expect(new Set(table.map((row) => row[2])).size).toBe(70);
    const operations = Object.values(api).reduce((n, group) => n + Object.keys(group).length, 0);
    expect(operations).toBe(70);
  });

  it("reject with an AppError built from the envelope or the framework's text", async () => {
    host.on("vault_unlock", () => {
      throw { code: "invalid_password", message: "Incorrect master password." };
    });
    await expect(api.vaultApi.unlock("x")).rejects.toMatchObject({
      name: "AppError",
      code: "invalid_password",
      message: "Incorrect master password.",
    });
    const err = await api.dashboardApi.get().catch((e) => e);
    expect(err).toBeInstanceOf(AppError);
    expect(err).toMatchObject({ code: "internal", message: "Unknown command: dashboard_get" });
  });
});
