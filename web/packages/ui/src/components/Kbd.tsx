import type { HTMLAttributes } from "react";
import { cn } from "../cn";

/** A keyboard key or shortcut as a small bordered chip. */
export function Kbd({ className, ...rest }: HTMLAttributes<HTMLElement>) {
  return <kbd className={cn("kv-kbd", className)} {...rest} />;
}
