// The program's 70 commands as the interface calls them, in ten groups. Each
// operation sends one JSON object with exactly the argument keys listed.
import { invokeCommand } from "./invoke";
import type {
  AccessKey,
  AppSettings,
  AuditEvent,
  AuditQueryInput,
  AwsAccount,
  AwsProfileEntry,
  BackupPreview,
  BoundaryPolicy,
  BucketInspection,
  CachedBucket,
  ConnectOptions,
  CreateAccountInput,
  CredentialMetadata,
  CredentialWire,
  Dashboard,
  DeletionPlan,
  ExportFormat,
  KeyTestResult,
  LintReport,
  PasswordStrength,
  PermissionRequirement,
  PolicyChangePreview,
  PolicyConfig,
  PolicyPreview,
  PolicyTemplateInfo,
  ProvisionRequest,
  RotationStatus,
  S3ActionCatalogue,
  SsoAccountRoles,
  SsoCompleteInput,
  SsoDeviceAuthorization,
  SsoPollResult,
  SweepSummary,
  TrailReport,
  UpdateAccountInput,
  VaultStatus,
  Workspace,
  WorkspaceInput,
} from "./types";

const call = invokeCommand;

export const vaultApi = {
  status: () => call<VaultStatus>("vault_status"),
  passwordStrength: (password: string) => call<PasswordStrength>("vault_password_strength", { password }),
  initialize: (password: string) => call<VaultStatus>("vault_initialize", { password }),
  unlock: (password: string) => call<VaultStatus>("vault_unlock", { password }),
  lock: () => call<unknown>("vault_lock"),
  touch: () => call<unknown>("vault_touch"),
  changePassword: (currentPassword: string, newPassword: string) =>
    call<unknown>("vault_change_password", { currentPassword, newPassword }),
  biometricEnable: () => call<unknown>("biometric_enable"),
  biometricDisable: () => call<unknown>("biometric_disable"),
  biometricUnlock: () => call<VaultStatus>("biometric_unlock"),
  backupCreate: (backupPassword: string) => call<string | null>("backup_create", { backupPassword }),
  backupPickFile: () => call<string | null>("backup_pick_file"),
  backupPreview: (backupPassword: string) => call<BackupPreview>("backup_preview", { backupPassword }),
  backupRestore: (backupPassword: string) => call<BackupPreview>("backup_restore", { backupPassword }),
};

export const settingsApi = {
  get: () => call<AppSettings>("settings_get"),
  update: (settings: AppSettings) => call<AppSettings>("settings_update", { settings }),
};

export const workspacesApi = {
  list: () => call<Workspace[]>("workspaces_list"),
  create: (input: WorkspaceInput) => call<unknown>("workspace_create", { input }),
  update: (id: string, input: WorkspaceInput) => call<unknown>("workspace_update", { id, input }),
  delete: (id: string) => call<unknown>("workspace_delete", { id }),
};

export const accountsApi = {
  list: () => call<AwsAccount[]>("accounts_list"),
  create: (input: CreateAccountInput) => call<unknown>("account_create", { input }),
  connect: (id: string, options?: ConnectOptions | null) =>
    call<unknown>("account_connect", { id, options: options ?? null }),
  disconnect: (id: string) => call<unknown>("account_disconnect", { id }),
  update: (id: string, input: UpdateAccountInput) => call<unknown>("account_update", { id, input }),
  remove: (id: string) => call<unknown>("account_remove", { id }),
  profiles: () => call<AwsProfileEntry[]>("profiles_list"),
  ssoStart: (startUrl: string, ssoRegion: string) =>
    call<SsoDeviceAuthorization>("sso_start", { startUrl, ssoRegion }),
  ssoPoll: (flowId: string) => call<SsoPollResult>("sso_poll", { flowId }),
  ssoAccounts: (flowId: string) => call<SsoAccountRoles[]>("sso_accounts", { flowId }),
  ssoCancel: (flowId: string) => call<unknown>("sso_cancel", { flowId }),
  ssoComplete: (input: SsoCompleteInput) => call<unknown>("sso_complete", { input }),
  permissionRequirements: () => call<PermissionRequirement[]>("permission_requirements"),
};

export const bucketsApi = {
  cached: (accountPk: string | null) => call<CachedBucket[]>("buckets_cached", { accountPk }),
  discover: (accountPk: string) => call<CachedBucket[]>("buckets_discover", { accountPk }),
  inspect: (accountPk: string, name: string) => call<BucketInspection>("bucket_inspect", { accountPk, name }),
};

export const policyApi = {
  preview: (config: PolicyConfig) => call<PolicyPreview>("policy_preview", { config }),
  actions: () => call<S3ActionCatalogue>("policy_actions"),
  templates: () => call<PolicyTemplateInfo[]>("policy_templates"),
  boundaries: (accountPk: string) => call<BoundaryPolicy[]>("boundaries_list", { accountPk }),
};

export const credentialsApi = {
  list: () => call<CredentialWire[]>("credentials_list"),
  get: (id: string) => call<CredentialWire>("credential_get", { id }),
  provision: (request: ProvisionRequest) => call<CredentialWire>("credential_provision", { request }),
  resume: (id: string) => call<unknown>("credential_resume", { id }),
  cleanup: (id: string, deleteLocalRecord: boolean) =>
    call<unknown>("credential_cleanup", { id, deleteLocalRecord }),
  refresh: (id: string) => call<unknown>("credential_refresh", { id }),
  updateMetadata: (id: string, metadata: CredentialMetadata, rotationDueAt: string | null) =>
    call<unknown>("credential_update_metadata", { id, metadata, rotationDueAt }),
  forgetLocal: (id: string) => call<unknown>("credential_forget_local", { id }),
  revealSecret: (keyId: string) => call<string>("key_reveal_secret", { keyId }),
  copy: (keyId: string, field: string) => call<unknown>("key_copy", { keyId, field }),
  setActive: (keyId: string, active: boolean) => call<unknown>("key_set_active", { keyId, active }),
  deleteKey: (keyId: string) => call<unknown>("key_delete", { keyId }),
  testKey: (keyId: string) => call<KeyTestResult>("key_test", { keyId }),
  rotationStatus: (id: string) => call<RotationStatus>("rotation_status", { id }),
  rotationCreateKey: (id: string) => call<AccessKey>("rotation_create_key", { id }),
  policyChangePreview: (id: string, config: PolicyConfig, checkRemote: boolean) =>
    call<PolicyChangePreview>("policy_change_preview", { id, config, checkRemote }),
  policyUpdate: (id: string, config: PolicyConfig, acknowledgeWidening: boolean, overwriteDrift: boolean) =>
    call<unknown>("policy_update", { id, config, acknowledgeWidening, overwriteDrift }),
  policyAdoptRemote: (id: string) => call<unknown>("policy_adopt_remote", { id }),
  deletionPlan: (id: string) => call<DeletionPlan>("deletion_plan", { id }),
  deleteUser: (id: string, removeDependencies: boolean, deleteLocalRecord: boolean) =>
    call<CredentialWire | null>("credential_delete_user", { id, removeDependencies, deleteLocalRecord }),
  exportRender: (keyId: string, format: ExportFormat) => call<string>("export_render", { keyId, format }),
  exportCopy: (keyId: string, format: ExportFormat) => call<unknown>("export_copy", { keyId, format }),
  exportSave: (keyId: string, format: ExportFormat) => call<string | null>("export_save", { keyId, format }),
};

export const insightsApi = {
  trailEvents: (keyId: string) => call<TrailReport>("trail_events", { keyId }),
  lint: (id: string) => call<LintReport>("credential_lint", { id }),
  sweep: () => call<SweepSummary>("reconcile_sweep"),
  lastSweep: () => call<SweepSummary | null>("reconcile_last"),
};

export const auditApi = {
  list: (query: AuditQueryInput) => call<AuditEvent[]>("audit_list", { query }),
  actions: () => call<string[]>("audit_actions"),
};

export const dashboardApi = {
  get: () => call<Dashboard>("dashboard_get"),
};
