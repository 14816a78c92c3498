// Screens that later work fills in; until then each shows its page title only.
import { PageHeader } from "@/components/page";

export const CredentialsPage = () => <PageHeader title="Credentials" />;
export const NewCredentialPage = () => <PageHeader title="Generate bucket-scoped credentials" />;
export const CredentialDetailPage = () => <PageHeader title="Credential" />;
