import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Route, Routes, useParams } from "react-router";
import { beforeEach, describe, expect, it } from "vitest";
import type { AccessKey, CredentialWire } from "@/lib/types";
import type { FakeHost } from "@/test/fakeHost";
import { installFakeHost } from "@/test/fakeHost";
import { account, workspace } from "@/test/fixtures";
import { renderScreen } from "@/test/renderScreen";
import { CredentialsPage } from "./CredentialsPage";

const key = (accessKeyId: string, awsStatus: AccessKey["awsStatus"]) =>
  ({ id: "k-" + accessKeyId, accessKeyId, awsStatus }) as AccessKey;

const cred = (id: string, name: string, extra: Partial<CredentialWire> = {}) =>
  ({
    id,
    workspaceId: "w1",
    accountPk: "a1",
    awsAccountId: "111111111111",
    metadata: { name, purpose: null, application: null, owner: null, environment: "development", description: null },
    userName: `cvn-${name}-abc123`,
    policyConfig: {
      template: "read_only",
      buckets: [{ name: "media", prefixes: ["uploads/", "avatars/"] }],
      actions: ["s3:GetObject", "s3:ListBucket"],
    },
    keys: [],
    status: "active_in_aws",
    createdAt: "2026-01-01T00:00:00+00:00",
    lastVerifiedAt: null,
    ...extra,
  }) as CredentialWire;

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost()
    .on("workspaces_list", [workspace("w1", "Acme")])
    .on("accounts_list", [account("a1", "w1", "111111111111", "Prod")])
    .on("credentials_list", [
      cred("c1", "uploader", {
        keys: [
          key("AKIAOLDKEY0000000001", "deleted"),
          key("AKIALIVE000000000002", "active"),
          key("AKIASPARE00000000003", "inactive"),
        ],
        metadata: {
          name: "uploader",
          purpose: null,
          application: null,
          owner: "platform",
          environment: "production",
          description: null,
        },
        createdAt: "2026-02-01T00:00:00+00:00",
      }),
      cred("c2", "reader", {
        accountPk: "",
        awsAccountId: "222222222222",
        keys: [key("AKIAGONE000000000004", "deleted")],
        policyConfig: {
          template: "read_only",
          buckets: [{ name: "logs", prefixes: [] }],
          actions: ["s3:GetObject"],
          requireTls: false,
          sourceIps: [],
          denyGuardrails: false,
        },
      }),
    ]);
});

function Detail() {
  return <p>Detail page of {useParams().id}</p>;
}

function open() {
  const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
  renderScreen(
    <Routes>
      <Route path="/credentials" element={<CredentialsPage />} />
      <Route path="/credentials/new" element={<p>The wizard</p>} />
      <Route path="/credentials/:id" element={<Detail />} />
    </Routes>,
    { path: "/credentials" },
  );
  return user;
}

const rowNames = () =>
  screen.getAllByTestId("credential-row").map((r) => r.querySelector("td")!.firstChild!.textContent);

describe("CredentialsPage", () => {
  it("shows each credential's row as the table says", async () => {
    open();
    const rows = await screen.findAllByTestId("credential-row");
    await waitFor(() => expect(rows[1]).toHaveTextContent("222222222222 (removed)"));
    const cells = within(rows[0]).getAllByRole("cell");
    expect(cells[0]).toHaveTextContent("uploaderAcme · Prod");
    // The key's first and last four characters, and how many more keys there are.
    expect(cells[2]).toHaveTextContent(/^AKIA…0002\+1$/);
    expect(cells[3]).toHaveTextContent("media/uploads/, avatars/2 actions");
    expect(cells[4]).toHaveTextContent("production");
    expect(cells[5]).toHaveTextContent("platform");
    expect(cells[6]).toHaveTextContent("Active in AWS");
    expect(cells[7]).toHaveTextContent("Feb 1, 2026");
    expect(cells[8]).toHaveTextContent("never");
    // Every key deleted: no key to show.
    expect(within(rows[1]).getAllByRole("cell")[2]).toHaveTextContent("—");
  });

  it("finds a credential by a deleted key's id and by a bucket", async () => {
    const user = open();
    await screen.findAllByTestId("credential-row");
    const search = screen.getByPlaceholderText("Search name, IAM user, bucket, owner, key ID…");
    await user.type(search, "gone0000");
    expect(rowNames()).toEqual(["reader"]);
    await user.clear(search);
    await user.type(search, "MEDIA");
    expect(rowNames()).toEqual(["uploader"]);
    await user.clear(search);
    await user.type(search, "no-such-thing");
    expect(screen.getByText("No credentials match")).toBeInTheDocument();
    expect(screen.getByText("Adjust the filters.")).toBeInTheDocument();
    expect(screen.getAllByRole("link", { name: "Generate credentials" })).toHaveLength(1);
  });

  it("sorts by a clicked column and says so to assistive technology", async () => {
    const user = open();
    await screen.findAllByTestId("credential-row");
    const created = screen.getByRole("columnheader", { name: /Created/ });
    expect(created).toHaveAttribute("aria-sort", "descending");
    expect(rowNames()).toEqual(["uploader", "reader"]);
    await user.click(within(created).getByRole("button"));
    expect(created).toHaveAttribute("aria-sort", "ascending");
    expect(rowNames()).toEqual(["reader", "uploader"]);
    const name = screen.getByRole("columnheader", { name: /Name/ });
    await user.click(within(name).getByRole("button"));
    expect(name).toHaveAttribute("aria-sort", "ascending");
    expect(created).toHaveAttribute("aria-sort", "none");
    expect(rowNames()).toEqual(["reader", "uploader"]);
    expect(screen.getByRole("columnheader", { name: "IAM user" })).not.toHaveAttribute("aria-sort");
  });

  it("groups by account with a removed account in its own group", async () => {
    const user = open();
    await screen.findAllByTestId("credential-row");
    await user.click(screen.getByRole("combobox", { name: "Grouping" }));
    await user.click(await screen.findByRole("option", { name: "Group by account" }));
    await waitFor(() =>
      expect(screen.getAllByTestId("group-heading").map((h) => h.textContent)).toEqual([
        "Prod",
        "222222222222 (removed)",
      ]),
    );
  });

  it("filters by status and opens a credential from its row", async () => {
    host.on("credentials_list", [cred("c1", "uploader"), cred("c3", "idle", { status: "inactive_in_aws" })]);
    const user = open();
    await screen.findAllByTestId("credential-row");
    await user.click(screen.getByRole("combobox", { name: "Status" }));
    await user.click(await screen.findByRole("option", { name: "Inactive in AWS" }));
    await waitFor(() => expect(rowNames()).toEqual(["idle"]));
    await user.click(screen.getAllByTestId("credential-row")[0]);
    expect(await screen.findByText("Detail page of c3")).toBeInTheDocument();
  });

  it("leads to the wizard when there are no credentials", async () => {
    host.on("credentials_list", []);
    const user = open();
    expect(await screen.findByText("No credentials yet")).toBeInTheDocument();
    expect(screen.getByText("Generate a bucket-scoped IAM user and access key with the wizard.")).toBeInTheDocument();
    const links = screen.getAllByRole("link", { name: "Generate credentials" });
    expect(links).toHaveLength(2);
    await user.click(links[1]);
    expect(await screen.findByText("The wizard")).toBeInTheDocument();
  });

  it("shows a failed list with a retry", async () => {
    let fail = true;
    host.on("credentials_list", () => {
      if (fail) throw { code: "vault_locked", message: "Vault is locked." };
      return [];
    });
    const user = open();
    expect(await screen.findByText("Vault is locked.")).toBeInTheDocument();
    fail = false;
    await user.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("No credentials yet")).toBeInTheDocument();
  });
});
