// A region chosen from the list, or typed when it is not one of them.
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Select } from "@/components/ui/controls";
import { Input } from "@/components/ui/input";
import { REGIONS } from "./accounts";

const OPTIONS = REGIONS.map((r) => ({ value: r, label: r }));

export function RegionPicker({
  id,
  label,
  value,
  onChange,
}: {
  id?: string;
  label: string;
  value: string;
  onChange: (region: string) => void;
}) {
  // Decided once, when first shown: a region typed earlier that is not listed opens as text.
  const [typed, setTyped] = useState(() => !REGIONS.includes(value));
  return (
    <div className="flex gap-2">
      {typed ? (
        <Input
          id={id}
          aria-label={label}
          placeholder="eu-west-1"
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
      ) : (
        <Select
          label={label}
          className="w-full"
          value={REGIONS.includes(value) ? value : ""}
          onValueChange={onChange}
          options={OPTIONS}
          placeholder="Choose a region"
        />
      )}
      <Button variant="outline" onClick={() => setTyped(!typed)}>
        {typed ? "List" : "Other"}
      </Button>
    </div>
  );
}
