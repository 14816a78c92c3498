#!/usr/bin/env python3
"""Fails when an #include runs against the layer order of src/ (tests/ mirror it).

From the ground up: base, store, aws, app, vault, iam, accounts, credentials, insights, the
command registry at the top of src/, desktop. A file may include its own folder and the folders
below it, never one above. tests/support/ is shared test scaffolding and is not checked."""
import pathlib
import re
import sys

LAYERS = ["base", "store", "aws", "app", "vault", "iam", "accounts", "credentials", "insights",
          "command_registry", "desktop"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of_include(target: str):
    head = target.split("/", 1)[0]
    if "/" not in target:
        head = pathlib.PurePath(target).stem
    return head if head in RANK else None


def check(root: pathlib.Path) -> list[str]:
    problems = []
    for top in ("src", "tests"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in (".cpp", ".hpp", ".h") or not path.is_file():
                continue
            rel = path.relative_to(root / top)
            own = rel.parts[0] if len(rel.parts) > 1 else rel.stem
            if own not in RANK:
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                layer = layer_of_include(target)
                if layer is None or RANK[layer] <= RANK[own]:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                problems.append(f"{path.relative_to(root)}:{line}: {own} includes \"{target}\" "
                                f"from {layer}, a layer above it")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = check(root)
    for problem in problems:
        print(problem)
    print(f"layer check: {len(problems)} include(s) against the layer order")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
