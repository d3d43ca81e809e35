export { UnmatchedReview, unmatchedKey } from "./Review";
