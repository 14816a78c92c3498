// Records as the interface reads them from the program's commands. The records
// the program describes come from the generated contract (named here so that
// screens import them from one place); the rest are written here.
import type * as Contract from "@/platform/contract.generated";

export type AppSettings = Contract.AppSettings;
export type AuditQueryInput = Contract.AuditQueryInput;
export type AuthMethod = Contract.AuthMethod;
export type BucketScope = Contract.BucketScope;
export type ConnectOptions = Contract.ConnectOptions;
export type CreateAccountInput = Contract.CreateAccountInput;
export type CredentialMetadata = Contract.CredentialMetadata;
export type Environment = Contract.Environment;
export type ExportFormat = Contract.ExportFormat;
export type PolicyConfig = Contract.PolicyConfig;
export type PolicyTemplate = Contract.PolicyTemplate;
export type ProvisionRequest = Contract.ProvisionRequest;
export type SecretInput = Contract.SecretInput;
export type SsoCompleteInput = Contract.SsoCompleteInput;
export type SweepSummary = Contract.SweepSummary;
export type UpdateAccountInput = Contract.UpdateAccountInput;
export type WorkspaceInput = Contract.WorkspaceInput;

export type JsonObject = Record<string, unknown>;

export type KdfSummary = {
  formatVersion: number;
  algorithm: string;
  memoryMib: number;
  iterations: number;
  parallelism: number;
};

export type VaultStatus = {
  initialized: boolean;
  unlocked: boolean;
  biometricSupported: boolean;
  biometricEnabled: boolean;
  idleSeconds: number | null;
  kdf: KdfSummary | null;
  dataDir: string;
};

export type PasswordStrength = {
  score: number;
  label: string;
  feedback: string[];
  acceptable: boolean;
};

export type BackupPreview = {
  createdAt: string;
  workspaces: number;
  accounts: number;
  credentials: number;
  secrets: number;
  auditEvents: number;
};

export type Theme = "dark" | "light" | "system";

export type Workspace = {
  id: string;
  name: string;
  description: string | null;
  color: string | null;
  createdAt: string;
  updatedAt: string;
};

export type AccountStatus = Contract.AccountStatus;

export type PermissionDecision = "allowed" | "denied" | "unknown";
export type PermissionCheck = { action: string; decision: PermissionDecision };

export type AwsAccount = {
  id: string;
  workspaceId: string;
  displayName: string;
  accountId: string | null;
  alias: string | null;
  authMethod: AuthMethod;
  region: string;
  status: AccountStatus;
  statusMessage: string | null;
  callerArn: string | null;
  isRootIdentity: boolean;
  lastConnectedAt: string | null;
  notes: string | null;
  permissionChecks: PermissionCheck[] | null;
};

export type ProvisionState =
  | "pending"
  | "user_created"
  | "policy_created"
  | "policy_attached"
  | "key_created"
  | "complete"
  | "secret_lost"
  | "failed"
  | "deprovisioned";
export type RemoteState = "present" | "missing" | "unknown";
export type PolicyState = "in_sync" | "drift" | "missing" | "unknown";
export type AwsKeyStatus = "active" | "inactive" | "deleted" | "unknown";
export type CredentialStatus = Contract.CredentialStatus;

export type AccessKey = {
  id: string;
  credentialId: string;
  accessKeyId: string;
  awsStatus: AwsKeyStatus;
  secretAvailable: boolean;
  external: boolean;
  createdAt: string;
  lastUsedAt: string | null;
  lastUsedService: string | null;
  lastUsedRegion: string | null;
  lastVerifiedAt: string | null;
  deactivatedAt: string | null;
  deletedAt: string | null;
  note: string | null;
};

/** A managed credential's JSON form. */
export type CredentialWire = {
  id: string;
  workspaceId: string;
  accountPk: string;
  awsAccountId: string;
  metadata: CredentialMetadata;
  userName: string;
  userArn: string | null;
  policyName: string;
  policyArn: string | null;
  permissionBoundaryArn: string | null;
  policyConfig: PolicyConfig;
  policyDocument: string;
  policyHash: string;
  provisionState: ProvisionState;
  provisionError: string | null;
  remoteState: RemoteState;
  policyState: PolicyState;
  ownershipMarker: string;
  rotationDueAt: string | null;
  lastVerifiedAt: string | null;
  createdAt: string;
  updatedAt: string;
  keys: AccessKey[];
  status: CredentialStatus;
};

export type AuditEvent = Contract.AuditEvent;

export type SsoPollResult = "pending" | "slow_down" | "authorized" | "expired";

export type AwsProfileEntry = { name: string; kind: string; region: string | null };

export type SsoDeviceAuthorization = {
  flowId: string;
  verificationUri: string;
  verificationUriComplete: string;
  userCode: string;
  intervalSecs: number;
  expiresInSecs: number;
};

export type SsoAccountRoles = { accountId: string; accountName: string | null; email: string | null; roles: string[] };

export type PermissionRequirement = { feature: string; actions: string[] };

export type BucketAccess = "unknown" | "accessible" | "missing" | "forbidden";

export type CachedBucket = Contract.CachedBucket;

export type BucketInspection = Contract.BucketInspection;

/** The short form of a credential in the dashboard's lists. */
export type CredentialSummary = Contract.CredentialSummary;

export type AttentionItem = Contract.AttentionItem;

export type AccountHealth = Contract.AccountHealth;

export type Dashboard = Contract.Dashboard;

// Records read only by later screens.
export type BoundaryPolicy = { arn: string; policyName: string };

/** What `policy_preview` renders from a configuration. */
export type PolicyPreview = {
  config: PolicyConfig;
  documentPretty: string;
  document: string;
  hash: string;
  capabilities: string[];
  warnings: string[];
  sizeChars: number;
};

export type PolicyTemplateInfo = { id: PolicyTemplate; label: string; actions: string[] };

export type S3ActionInfo = {
  action: string;
  level: "bucket" | "object";
  description: string;
  prefixConditionable: boolean;
};
export type S3ActionCatalogue = S3ActionInfo[];

/** The answer of a key test: whether STS accepted the key, after how many tries. */
export type KeyTestResult = { ok: boolean; message: string; arn: string | null; attempts: number };

export type RotationKey = {
  accessKeyId: string;
  status: AwsKeyStatus;
  createDate: string | null;
  secretAvailable: boolean;
  localKeyId: string | null;
};
export type RotationStatus = { slotAvailable: boolean; awsKeys: RotationKey[] };

export type PolicyDiff = {
  widened: boolean;
  wideningReasons: string[];
  narrowingReasons: string[];
  unchanged: boolean;
};
export type PolicyChangePreview = {
  drift: boolean;
  remoteDocument: string | null;
  before: string;
  after: string;
  diff: PolicyDiff;
  capabilities: string[];
  warnings: string[];
};

export type UserDependencies = {
  accessKeys: string[];
  attachedPolicies: [string, string][];
  inlinePolicies: string[];
  groups: string[];
  hasLoginProfile: boolean;
  mfaDevices: string[];
  signingCertificates: string[];
  sshPublicKeys: string[];
  serviceSpecificCredentials: string[];
};
export type DeletionPlan = {
  dependencies: UserDependencies;
  managedPolicyArn: string | null;
  managedPolicyAttachments: number;
  requiresAdvanced: boolean;
  blockers: string[];
};

export type CheckOutcome = Contract.CheckOutcome;
export type LintCheck = Contract.LintCheck;
export type LintReport = Contract.LintReport;

export type TrailEvent = Contract.TrailEvent;
export type TrailReport = Contract.TrailReport;
