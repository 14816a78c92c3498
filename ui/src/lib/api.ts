// The program's commands as the interface calls them, in ten groups. Names and
// argument objects are checked against the contract generated from the program's
// table (platform/contract.generated.ts); the result types are the interface's.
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
  status: (): Promise<VaultStatus> => call("vault_status"),
  passwordStrength: (password: string): Promise<PasswordStrength> => call("vault_password_strength", { password }),
  initialize: (password: string): Promise<VaultStatus> => call("vault_initialize", { password }),
  unlock: (password: string): Promise<VaultStatus> => call("vault_unlock", { password }),
  lock: (): Promise<VaultStatus> => call("vault_lock"),
  touch: (): Promise<null> => call("vault_touch"),
  changePassword: (currentPassword: string, newPassword: string): Promise<null> =>
    call("vault_change_password", { currentPassword, newPassword }),
  biometricEnable: (): Promise<VaultStatus> => call("biometric_enable"),
  biometricDisable: (): Promise<VaultStatus> => call("biometric_disable"),
  biometricUnlock: (): Promise<VaultStatus> => call("biometric_unlock"),
  backupCreate: (backupPassword: string): Promise<string | null> => call("backup_create", { backupPassword }),
  backupPickFile: (): Promise<string | null> => call("backup_pick_file"),
  backupPreview: (backupPassword: string): Promise<BackupPreview> => call("backup_preview", { backupPassword }),
  backupRestore: (backupPassword: string): Promise<BackupPreview> => call("backup_restore", { backupPassword }),
};

export const settingsApi = {
  get: (): Promise<AppSettings> => call("settings_get"),
  update: (settings: AppSettings): Promise<AppSettings> => call("settings_update", { settings }),
};

export const workspacesApi = {
  list: (): Promise<Workspace[]> => call("workspaces_list"),
  create: (input: WorkspaceInput): Promise<Workspace> => call("workspace_create", { input }),
  update: (id: string, input: WorkspaceInput): Promise<Workspace> => call("workspace_update", { id, input }),
  delete: (id: string): Promise<null> => call("workspace_delete", { id }),
};

export const accountsApi = {
  list: (): Promise<AwsAccount[]> => call("accounts_list"),
  create: (input: CreateAccountInput): Promise<AwsAccount> => call("account_create", { input }),
  connect: (id: string, options?: ConnectOptions | null): Promise<AwsAccount> =>
    call("account_connect", { id, options: options ?? null }),
  disconnect: (id: string): Promise<AwsAccount> => call("account_disconnect", { id }),
  update: (id: string, input: UpdateAccountInput): Promise<AwsAccount> => call("account_update", { id, input }),
  remove: (id: string): Promise<null> => call("account_remove", { id }),
  profiles: (): Promise<AwsProfileEntry[]> => call("profiles_list"),
  ssoStart: (startUrl: string, ssoRegion: string): Promise<SsoDeviceAuthorization> =>
    call("sso_start", { startUrl, ssoRegion }),
  ssoPoll: (flowId: string): Promise<SsoPollResult> => call("sso_poll", { flowId }),
  ssoAccounts: (flowId: string): Promise<SsoAccountRoles[]> => call("sso_accounts", { flowId }),
  ssoCancel: (flowId: string): Promise<null> => call("sso_cancel", { flowId }),
  ssoComplete: (input: SsoCompleteInput): Promise<AwsAccount> => call("sso_complete", { input }),
  permissionRequirements: (): Promise<PermissionRequirement[]> => call("permission_requirements"),
};

export const bucketsApi = {
  cached: (accountPk: string | null): Promise<CachedBucket[]> => call("buckets_cached", { accountPk }),
  discover: (accountPk: string): Promise<CachedBucket[]> => call("buckets_discover", { accountPk }),
  inspect: (accountPk: string, name: string): Promise<BucketInspection> => call("bucket_inspect", { accountPk, name }),
};

export const policyApi = {
  preview: (config: PolicyConfig): Promise<PolicyPreview> => call("policy_preview", { config }),
  actions: (): Promise<S3ActionCatalogue> => call("policy_actions"),
  templates: (): Promise<PolicyTemplateInfo[]> => call("policy_templates"),
  boundaries: (accountPk: string): Promise<BoundaryPolicy[]> => call("boundaries_list", { accountPk }),
};

export const credentialsApi = {
  list: (): Promise<CredentialWire[]> => call("credentials_list"),
  get: (id: string): Promise<CredentialWire> => call("credential_get", { id }),
  provision: (request: ProvisionRequest): Promise<CredentialWire> => call("credential_provision", { request }),
  resume: (id: string): Promise<CredentialWire> => call("credential_resume", { id }),
  cleanup: (id: string, deleteLocalRecord: boolean): Promise<CredentialWire | null> =>
    call("credential_cleanup", { id, deleteLocalRecord }),
  refresh: (id: string): Promise<CredentialWire> => call("credential_refresh", { id }),
  updateMetadata: (id: string, metadata: CredentialMetadata, rotationDueAt: string | null): Promise<CredentialWire> =>
    call("credential_update_metadata", { id, metadata, rotationDueAt }),
  forgetLocal: (id: string): Promise<null> => call("credential_forget_local", { id }),
  revealSecret: (keyId: string): Promise<string> => call("key_reveal_secret", { keyId }),
  copy: (keyId: string, field: string): Promise<null> => call("key_copy", { keyId, field }),
  setActive: (keyId: string, active: boolean): Promise<AccessKey> => call("key_set_active", { keyId, active }),
  deleteKey: (keyId: string): Promise<AccessKey> => call("key_delete", { keyId }),
  testKey: (keyId: string): Promise<KeyTestResult> => call("key_test", { keyId }),
  rotationStatus: (id: string): Promise<RotationStatus> => call("rotation_status", { id }),
  rotationCreateKey: (id: string): Promise<AccessKey> => call("rotation_create_key", { id }),
  policyChangePreview: (id: string, config: PolicyConfig, checkRemote: boolean): Promise<PolicyChangePreview> =>
    call("policy_change_preview", { id, config, checkRemote }),
  policyUpdate: (
    id: string,
    config: PolicyConfig,
    acknowledgeWidening: boolean,
    overwriteDrift: boolean,
  ): Promise<CredentialWire> => call("policy_update", { id, config, acknowledgeWidening, overwriteDrift }),
  policyAdoptRemote: (id: string): Promise<CredentialWire> => call("policy_adopt_remote", { id }),
  deletionPlan: (id: string): Promise<DeletionPlan> => call("deletion_plan", { id }),
  deleteUser: (id: string, removeDependencies: boolean, deleteLocalRecord: boolean): Promise<CredentialWire | null> =>
    call("credential_delete_user", { id, removeDependencies, deleteLocalRecord }),
  exportRender: (keyId: string, format: ExportFormat): Promise<string> => call("export_render", { keyId, format }),
  exportCopy: (keyId: string, format: ExportFormat): Promise<null> => call("export_copy", { keyId, format }),
  exportSave: (keyId: string, format: ExportFormat): Promise<string | null> => call("export_save", { keyId, format }),
};

export const insightsApi = {
  trailEvents: (keyId: string): Promise<TrailReport> => call("trail_events", { keyId }),
  lint: (id: string): Promise<LintReport> => call("credential_lint", { id }),
  sweep: (): Promise<SweepSummary> => call("reconcile_sweep"),
  lastSweep: (): Promise<SweepSummary | null> => call("reconcile_last"),
};

export const auditApi = {
  list: (query: AuditQueryInput): Promise<AuditEvent[]> => call("audit_list", { query }),
  actions: (): Promise<string[]> => call("audit_actions"),
};

export const dashboardApi = {
  get: (): Promise<Dashboard> => call("dashboard_get"),
};
