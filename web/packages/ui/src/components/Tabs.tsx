import { Tabs as Primitive } from "radix-ui";
import { cn } from "../cn";

export const Tabs = Primitive.Root;
export const TabsContent = Primitive.Content;

export function TabsList({ className, ...rest }: Primitive.TabsListProps) {
  return <Primitive.List className={cn("kv-tabs__list", className)} {...rest} />;
}

export function TabsTrigger({ className, ...rest }: Primitive.TabsTriggerProps) {
  return <Primitive.Trigger className={cn("kv-tabs__trigger", className)} {...rest} />;
}
