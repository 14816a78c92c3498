import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BoundaryPolicy, PolicyConfig } from "@/lib/types";
import { installFakeHost } from "@/test/fakeHost";
import { renderScreen } from "@/test/renderScreen";
import { BucketScopeEditor } from "./BucketScopeEditor";
import { defaultPolicyConfig } from "./policyConfig";
import { RestrictionsEditor } from "./RestrictionsEditor";

beforeEach(() => {
  installFakeHost();
});

/** Holds the configuration as a screen does and reports every new value. */
function Holder({
  initial,
  report,
  children,
}: {
  initial: PolicyConfig;
  report: (c: PolicyConfig) => void;
  children: (config: PolicyConfig, onChange: (c: PolicyConfig) => void) => React.ReactNode;
}) {
  const [config, setConfig] = useState(initial);
  return (
    <>
      {children(config, (c) => {
        report(c);
        setConfig(c);
      })}
    </>
  );
}

const setup = () => userEvent.setup({ delay: null, pointerEventsCheck: 0 });

describe("BucketScopeEditor", () => {
  it("adds trimmed names once, keeps a duplicate in the field, and offers at most eight suggestions", async () => {
    const report = vi.fn();
    const names = Array.from({ length: 10 }, (_, i) => `bucket-${i}`);
    renderScreen(
      <Holder initial={defaultPolicyConfig("bucket-0")} report={report}>
        {(config, onChange) => <BucketScopeEditor config={config} suggestions={names} onChange={onChange} />}
      </Holder>,
    );
    const user = setup();
    const input = screen.getByLabelText("Bucket name");
    const options = () => [...document.querySelectorAll("datalist option")].map((o) => o.getAttribute("value"));
    expect(options()).toEqual(names.slice(1, 9));

    await user.type(input, " My-Bucket");
    expect(input).toHaveValue("My-Bucket");
    expect(screen.getByText("Lowercase letters, digits, dots and hyphens only")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Add bucket" })).toBeDisabled();
    await user.clear(input);
    await user.type(input, "bucket-0{Enter}");
    expect(input).toHaveValue("bucket-0");
    expect(report).not.toHaveBeenCalled();
    await user.clear(input);
    await user.type(input, "bucket-7{Enter}");
    expect(input).toHaveValue("");
    expect(report).toHaveBeenLastCalledWith(
      expect.objectContaining({
        buckets: [
          { name: "bucket-0", prefixes: [] },
          { name: "bucket-7", prefixes: [] },
        ],
      }),
    );
    expect(options()).not.toContain("bucket-7");
  });

  it("keeps a prefix text per bucket, checks it, and adds a repeated prefix once", async () => {
    const report = vi.fn();
    const initial = {
      ...defaultPolicyConfig("media"),
      buckets: [
        { name: "media", prefixes: [] },
        { name: "logs", prefixes: [] },
      ],
    };
    renderScreen(
      <Holder initial={initial} report={report}>
        {(config, onChange) => <BucketScopeEditor config={config} onChange={onChange} />}
      </Holder>,
    );
    const user = setup();
    const [media, logs] = screen.getAllByTestId("bucket-box");
    await user.type(within(logs).getByPlaceholderText("Add key prefix, e.g. uploads/"), "/root");
    expect(within(logs).getByText("Prefixes must not start with /")).toBeInTheDocument();
    expect(within(logs).getByRole("button", { name: "Prefix" })).toBeDisabled();
    const mediaPrefix = within(media).getByPlaceholderText("Add key prefix, e.g. uploads/");
    expect(mediaPrefix).toHaveValue("");
    await user.type(mediaPrefix, " uploads/ {Enter}");
    await user.type(mediaPrefix, "uploads/");
    await user.click(within(media).getByRole("button", { name: "Prefix" }));
    expect(mediaPrefix).toHaveValue("");
    expect(report).toHaveBeenLastCalledWith(
      expect.objectContaining({
        buckets: [
          { name: "media", prefixes: ["uploads/"] },
          { name: "logs", prefixes: [] },
        ],
      }),
    );
    expect(within(media).getByText("Restricted to prefixes:")).toBeInTheDocument();
    await user.click(within(media).getByRole("button", { name: "Remove prefix uploads/" }));
    expect(within(media).getByText("Whole bucket (no prefix restriction)")).toBeInTheDocument();
    await user.click(within(logs).getByRole("button", { name: "Remove bucket" }));
    expect(screen.getAllByTestId("bucket-box")).toHaveLength(1);
  });
});

describe("RestrictionsEditor", () => {
  // A configuration as an older page state held it, before every member was filled in.
  const bare = { buckets: [{ name: "media" }], actions: ["s3:GetObject"] } as unknown as PolicyConfig;

  it("settles a missing guardrail value as off when first shown, and only then", () => {
    const report = vi.fn();
    renderScreen(<RestrictionsEditor config={bare} onChange={report} />);
    expect(report).toHaveBeenCalledTimes(1);
    expect(report).toHaveBeenCalledWith({ ...bare, denyGuardrails: false });
    const other = vi.fn();
    renderScreen(<RestrictionsEditor config={{ ...bare, denyGuardrails: true }} onChange={other} />);
    expect(other).not.toHaveBeenCalled();
  });

  it("adds checked source addresses, warns while any is set, and offers the account's policies", async () => {
    const report = vi.fn();
    const onBoundary = vi.fn();
    const policies: BoundaryPolicy[] = [
      {
        policyName: "Cap",
        arn: "arn:aws:iam::123456789012:policy/Cap",
        defaultVersionId: "v1",
        attachmentCount: 0,
        tags: [],
        description: null,
      },
    ];
    renderScreen(
      <Holder initial={defaultPolicyConfig("media")} report={report}>
        {(config, onChange) => (
          <RestrictionsEditor config={config} onChange={onChange} boundaries={policies} onBoundaryChange={onBoundary} />
        )}
      </Holder>,
    );
    const user = setup();
    const ip = screen.getByPlaceholderText("203.0.113.0/24");
    await user.type(ip, "10.0.0.0/33");
    expect(screen.getByText("Enter a valid IPv4/IPv6 address or CIDR block")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Add" })).toBeDisabled();
    await user.clear(ip);
    await user.type(ip, " 2001:db8::/32 {Enter}");
    expect(report).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Add" }));
    expect(report).toHaveBeenLastCalledWith(expect.objectContaining({ sourceIps: ["2001:db8::/32"] }));
    expect(
      screen.getByText("Requests from any other address will be denied, including from VPC endpoints."),
    ).toBeInTheDocument();
    await user.click(screen.getByRole("switch", { name: "Require TLS" }));
    expect(report).toHaveBeenLastCalledWith(expect.objectContaining({ requireTls: false }));
    const option = document.querySelector("datalist option");
    expect(option).toHaveAttribute("value", "arn:aws:iam::123456789012:policy/Cap");
    expect(option).toHaveAttribute("label", "Cap");
    await user.type(screen.getByLabelText("Permission boundary (optional)"), "a");
    expect(onBoundary).toHaveBeenLastCalledWith("a");
    await user.click(screen.getByRole("button", { name: "Remove 2001:db8::/32" }));
    expect(screen.queryByText(/Requests from any other address/)).not.toBeInTheDocument();
  });

  it("lets a boundary be pasted when the policies could not be listed", () => {
    renderScreen(
      <RestrictionsEditor
        config={defaultPolicyConfig()}
        onChange={() => {}}
        boundaries={null}
        onBoundaryChange={() => {}}
      />,
    );
    expect(
      screen.getByText("Could not list policies (iam:ListPolicies denied). You can paste an ARN."),
    ).toBeInTheDocument();
    expect(screen.getByPlaceholderText("arn:aws:iam::123456789012:policy/Boundary")).toBeEnabled();
  });
});
