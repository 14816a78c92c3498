// Screens that later work fills in; until then each shows its page title only.
import { PageHeader } from "@/components/page";

export const CredentialDetailPage = () => <PageHeader title="Credential" />;
