// Identifiers that users copy into other tools (ARNs, paths), shown whole: they go on to a new
// line only after a "/" or a ":", never inside a name, and copy as the very same text.
import { Fragment } from "react";

/** The text cut after each "/" and ":", the characters kept: the pieces a line may end after. */
export function breakPieces(text: string): string[] {
  return text.match(/[^/:]*[/:]|[^/:]+$/g) ?? [];
}

export function BreakableId({ text }: { text: string }) {
  return (
    <>
      {breakPieces(text).map((piece, i) => (
        <Fragment key={i}>
          {i > 0 && <wbr />}
          <span className="whitespace-nowrap">{piece}</span>
        </Fragment>
      ))}
    </>
  );
}
