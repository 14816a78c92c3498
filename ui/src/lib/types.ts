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

export type AccountStatus = "connected" | "disconnected" | "expired" | "error" | "unknown";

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

export type ProvisionState = Contract.ProvisionState;
export type RemoteState = Contract.RemoteState;
export type PolicyState = Contract.PolicyState;
export type AwsKeyStatus = Contract.AwsKeyStatus;
export type CredentialStatus = Contract.CredentialStatus;

export type AccessKey = Contract.AccessKey;

/** A managed credential's JSON form. */
export type CredentialWire = Contract.CredentialWire;

export type AuditEvent = {
  id: string;
  ts: string;
  workspaceId: string | null;
  awsAccountId: string | null;
  action: string;
  target: string | null;
  success: boolean;
  error: string | null;
  details: unknown;
};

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

export type CachedBucket = {
  accountPk: string;
  name: string;
  region: string | null;
  creationDate: string | null;
  accessible: BucketAccess;
  versioning: string | null;
  tags: [string, string][] | null;
  fetchedAt: string;
};

export type BucketInspection = { bucket: CachedBucket; notes: string[] };

/** The short form of a credential in the dashboard's lists. */
export type CredentialSummary = {
  id: string;
  name: string;
  userName: string;
  workspaceId: string;
  awsAccountId: string;
  status: CredentialStatus;
  createdAt: string;
  rotationDueAt: string | null;
  lastVerifiedAt: string | null;
};

export type AttentionItem = { credential: CredentialSummary; reason: string };

export type AccountHealth = {
  id: string;
  displayName: string;
  accountId: string | null;
  status: AccountStatus;
  statusMessage: string | null;
  lastConnectedAt: string | null;
  isRootIdentity: boolean;
};

export type Dashboard = {
  workspaces: number;
  accounts: number;
  connectedAccounts: number;
  managedIdentities: number;
  activeKeys: number;
  inactiveKeys: number;
  rotationDue: CredentialSummary[];
  attention: AttentionItem[];
  recentCredentials: CredentialSummary[];
  recentActivity: AuditEvent[];
  accountHealth: AccountHealth[];
  orphanedRecords: CredentialSummary[];
};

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
export type KeyTestResult = Contract.KeyTestResult;

export type RotationKey = Contract.RotationKey;
export type RotationStatus = Contract.RotationStatus;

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

export type UserDependencies = Contract.UserDependencies;
export type DeletionPlan = Contract.DeletionPlan;

export type CheckOutcome = "pass" | "fail" | "warn" | "skipped";
export type LintCheck = { outcome: CheckOutcome; kind: string; name: string; action: string | null; detail: string };
export type LintReport = {
  passed: number;
  failed: number;
  warnings: number;
  skipped: number;
  checkedAt: string;
  checks: LintCheck[];
  notes: string[];
};

export type TrailEvent = {
  eventId: string;
  time: string;
  name: string;
  bucket: string | null;
  key: string | null;
  source: string;
  userAgent: string | null;
  region: string;
  sourceIp: string | null;
  errorCode: string | null;
  anomalies: string[];
};
export type TrailReport = {
  events: TrailEvent[];
  lookbackDays: number;
  distinctIps: string[];
  distinctRegions: string[];
  fetchedAt: string;
  anomalyCount: number;
  regionsQueried: string[];
  notes: string[];
};
