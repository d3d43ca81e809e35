export { GridCard, Picture, PosterCard, yearAndRuntime } from "./Cards";
export { badge, imageSizes, imageUrl, newBadge, shortDate, statusLine, timeLeft } from "./logic";
