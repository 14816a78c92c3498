// The credential screens and the editing pieces that the detail page and its dialogs share.
export { BucketScopeEditor } from "./BucketScopeEditor";
export { CredentialsPage } from "./CredentialsPage";
export { GenerateCredentialsWizard } from "./GenerateCredentialsWizard";
export { AccessKeyIdField, SecretField, secretCopiedText } from "./KeyFields";
export { PermissionsEditor } from "./PermissionsEditor";
export { CapabilityList, CodeBlock, EffectivePermissionsNote } from "./PolicyPieces";
export { RestrictionsEditor } from "./RestrictionsEditor";
export { defaultPolicyConfig } from "./policyConfig";
export { REVEAL_MS, useRevealedSecret, type RevealedSecret } from "./useRevealedSecret";
