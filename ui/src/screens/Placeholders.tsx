// Screens that later work fills in; until then each shows its page title only.
import { PageHeader } from "@/components/page";

export const DashboardPage = () => <PageHeader title="Dashboard" />;
export const AccountsPage = () => <PageHeader title="AWS Accounts" />;
export const BucketsPage = () => <PageHeader title="S3 Buckets" />;
