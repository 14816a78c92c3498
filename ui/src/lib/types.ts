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

export type KdfSummary = Contract.KdfSummary;

export type VaultStatus = Contract.VaultStatus;

export type PasswordStrength = Contract.PasswordStrength;

export type BackupPreview = Contract.BackupPreview;

export type Theme = "dark" | "light" | "system";

export type Workspace = Contract.Workspace;

export type AccountStatus = Contract.AccountStatus;

export type PermissionDecision = Contract.PermissionDecision;
export type PermissionCheck = Contract.PermissionCheck;

export type AwsAccount = Contract.AwsAccount;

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

export type SsoPollResult = Contract.SsoPollResult;

export type AwsProfileEntry = Contract.AwsProfileEntry;

export type SsoDeviceAuthorization = Contract.SsoDeviceAuthorization;

export type SsoAccountRoles = Contract.SsoAccountRoles;

export type PermissionRequirement = Contract.PermissionRequirement;

export type BucketAccess = "unknown" | "accessible" | "missing" | "forbidden";

export type CachedBucket = Contract.CachedBucket;

export type BucketInspection = Contract.BucketInspection;

/** The short form of a credential in the dashboard's lists. */
export type CredentialSummary = Contract.CredentialSummary;

export type AttentionItem = Contract.AttentionItem;

export type AccountHealth = Contract.AccountHealth;

export type Dashboard = Contract.Dashboard;

// Records read only by later screens.
export type BoundaryPolicy = Contract.BoundaryPolicy;

/** What `policy_preview` renders from a configuration. */
export type PolicyPreview = Contract.PolicyPreview;

export type PolicyTemplateInfo = Contract.PolicyTemplateInfo;

export type S3ActionInfo = Contract.S3ActionInfo;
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

export type PolicyDiff = Contract.PolicyDiff;
export type PolicyChangePreview = Contract.PolicyChangePreview;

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
