// The graph view: which notes and links a vault's link graph yields, the search syntax applied to
// graph nodes, and the WebGL drawing with its layout in a background worker.
export {};
