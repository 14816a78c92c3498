// Records as the interface reads them from the program's commands. Every record
// the program reads or answers comes from the generated contract and is only
// named here, so that screens import from one place; the few types below that
// are not `Contract.X` are the interface's own.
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

export type ProvisionState = Contract.ProvisionState;
export type RemoteState = Contract.RemoteState;
export type PolicyState = Contract.PolicyState;
export type AwsKeyStatus = Contract.AwsKeyStatus;
export type CredentialStatus = Contract.CredentialStatus;

export type AccessKey = Contract.AccessKey;

/** A managed credential's JSON form. */
export type CredentialWire = Contract.CredentialWire;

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
export type KeyTestResult = Contract.KeyTestResult;

export type RotationKey = Contract.RotationKey;
export type RotationStatus = Contract.RotationStatus;

export type PolicyDiff = Contract.PolicyDiff;
export type PolicyChangePreview = Contract.PolicyChangePreview;

export type UserDependencies = Contract.UserDependencies;
export type DeletionPlan = Contract.DeletionPlan;

export type CheckOutcome = Contract.CheckOutcome;
export type LintCheck = Contract.LintCheck;
export type LintReport = Contract.LintReport;

export type TrailEvent = Contract.TrailEvent;
export type TrailReport = Contract.TrailReport;
